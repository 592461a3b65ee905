#pragma once

#include "records/RecordTable.h"
#include "records/Records.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QLineSeries;
class QMessageBox;
class QPushButton;
class QStackedLayout;
class QTableWidget;
class QTimer;

namespace mossbell {

// The stretches of time the page shows: the last 24 hours, 7 days or 30 days.
enum class TRecordRange { Day, Week, Month };

// The page 数据记录: what the record file holds for the chosen stretch of time. A chart of the inventory, one
// line a count, each count holding until the next point (a click on a name in the legend hides or shows its
// line); a table of what each day's runs achieved; the two as CSV files.
//
// The file is read on a worker of Qt's thread pool, so that a month of points never holds up the window; the
// answer is shown only when it is the answer to the latest read and the page still exists. The page reads when
// it is shown, when the range or the refresh button is clicked, and once a minute while it shows.
class TFrmRecords final : public QWidget {
    Q_OBJECT
  public:
    using TNow = std::function<TRecordClock::time_point()>;

    // An empty path: the program keeps no records, and the page says so. fnNow: the clock the ranges end at
    // (the system's when empty).
    explicit TFrmRecords(std::filesystem::path HistoryFile, QWidget* pParent = nullptr, TNow fnNow = {});
    ~TFrmRecords() override;

    const std::filesystem::path& HistoryFile() const { return F_historyFile; }
    // The session's user id, asked at each read: the page shows that character's records, or while it is
    // empty those of the character that recorded last.
    void SetUidSource(std::function<std::string()> fnUid) { F_fnUid = std::move(fnUid); }
    TRecordRange Range() const { return F_range; }
    // Chooses the stretch of time and reads it.
    void SetRange(TRecordRange Range);
    // Reads the file anew; Loaded() follows once the answer shows.
    void Reload();

    // Write what the page shows as CSV (the days newest first, as the table lists them; the columns headed
    // in Chinese), with a UTF-8 byte-order mark in front so that spreadsheet programs
    // read the Chinese names. The export buttons call them with the file chosen in a dialog. A file that
    // cannot be written is told in a message box; false then.
    bool ExportInventoryCsv(const std::filesystem::path& File);
    bool ExportDailyCsv(const std::filesystem::path& File);

    QChart* Chart() const { return F_pChart; }
    // One line a count, in the order of kInventoryNames.
    const std::vector<QLineSeries*>& Series() const { return F_series; }

    QComboBox* const CobRange;
    QPushButton* const BtnRefresh;
    QPushButton* const BtnExportInventory;
    QPushButton* const BtnExportDaily;
    QLabel* const LblState;     // instead of chart and table: records off, or the file cannot be read
    QLabel* const LblNoPoints;  // instead of the chart: no inventory point in the range
    QChartView* const ChartView;
    QTableWidget* const TblDays;

    // What one read of the file found, ready to show.
    struct RRead;

  signals:
    // The answer of the latest read shows (or the page says that records are off).
    void Loaded();
    // An export was written to the file.
    void Exported(const QString& szFile);

  protected:
    void showEvent(QShowEvent* pEvent) override;
    void hideEvent(QHideEvent* pEvent) override;

  private:
    void BuildChart();
    void Apply(const RRead& Read);
    void ShowState(const QString& szText);
    void LegendMarkerClicked(QLineSeries* pSeries);
    void FitValueAxis();
    void AskExportFile(const QString& szCaption, const QString& szName,
                       bool (TFrmRecords::*Export)(const std::filesystem::path&));
    bool WriteExport(const std::filesystem::path& File, const std::string& szCsv);

    const std::filesystem::path F_historyFile;
    const TNow F_fnNow;
    std::function<std::string()> F_fnUid;
    TRecordRange F_range = TRecordRange::Day;
    // Counts the reads begun; an answer shows only while its read is the latest.
    std::uint64_t F_nRead = 0;

    QChart* F_pChart = nullptr;
    std::vector<QLineSeries*> F_series;
    QStackedLayout* F_pPageStack = nullptr;
    QStackedLayout* F_pChartStack = nullptr;
    QTimer* F_pTimer = nullptr;
    QPointer<QMessageBox> F_pExportError;
    QString F_szExportFolder;

    // What the page shows, as the exports write it.
    std::vector<RInventoryPoint> F_points;
    RDayTable F_days;
};

}  // namespace mossbell
