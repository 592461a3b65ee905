#pragma once

#include "engine/MineMap.h"

#include <QImage>
#include <QPointF>
#include <QRgb>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;
class QTimer;

namespace mossbell {

class TGameAction;

// The colour of the ring around the cell of the next dig; no cell content has it.
inline constexpr QRgb kNextMarkColour = 0xffff0000;

// The colour of a cell content in the picture: one for never reported, open path, dug, any other content,
// and one for each of the 22 ore kinds.
QRgb KuangCellColour(std::uint8_t nCell);
// A cell content in words, as the page shows it.
QString KuangCellText(std::uint8_t nCell);
// The map as a picture, one pixel a cell: x -500..500 from left to right, y 0..300 from top to bottom.
QImage RenderKuangImage(const TKuangMap& Map);

// The mine picture: the map scaled to the view, the cell of the next dig ringed. The wheel zooms about the
// cursor, dragging with the left button pans, a double click fits the whole map again.
class TMineMapView final : public QWidget {
    Q_OBJECT
  public:
    explicit TMineMapView(QWidget* pParent = nullptr);

    // Takes the picture of a loaded snapshot.
    void SetSnapshot(const RKuangSnapshot& Snapshot);
    const QImage& Image() const { return F_image; }
    const std::optional<RKuangCell>& Next() const { return F_next; }
    // The cell content as shown; kKuangUnknown outside the map or before a snapshot.
    std::uint8_t Cell(RKuangCell Cell) const;

    // View pixels per cell.
    double Scale() const { return F_scale; }
    // The centre of a cell in view coordinates.
    QPointF CellCentre(RKuangCell Cell) const;
    // The cell under a point of the view, if the map is there.
    std::optional<RKuangCell> CellAt(QPointF Pos) const;
    // The whole map in the view, centred.
    void FitToView();

  signals:
    // The pointer is over a cell (its text), or has left the map (empty text).
    void Hovered(const QString& szText);

  protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void wheelEvent(QWheelEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void leaveEvent(QEvent* pEvent) override;

  private:
    double FitScale() const;
    void ShowHover(QPointF Pos);

    std::shared_ptr<const TKuangMap> F_pMap;  // the snapshot's copy, which nobody writes
    QImage F_image;
    std::optional<RKuangCell> F_next;
    double F_scale = 1.0;
    QPointF F_origin;       // where the map's top-left corner lies in the view
    bool F_bFitted = true;  // follows the view's size until the user zooms or pans
    std::optional<QPointF> F_dragFrom;
    std::optional<QPointF> F_hoverAt;
};

// The page 矿图: the mine map as the engine last knew it, with a legend, the next dig, and what the pointer
// is over. While the page shows it looks for a changed map a few times a second (a counter read, no lock)
// and takes a new snapshot only then; the picture is drawn from the copy, never under the mining lock.
class TFrmMineMap final : public QWidget {
    Q_OBJECT
  public:
    explicit TFrmMineMap(TGameAction& Engine, QWidget* pParent = nullptr,
                         std::chrono::milliseconds PollInterval = std::chrono::milliseconds(500));

    // Takes a new snapshot when the map changed since the last one.
    void Refresh();

    QLabel* const LblEmpty;  // shown instead of the picture until a map was read
    TMineMapView* const View;
    QLabel* const LblNext;  // the next dig, in words
    QLabel* const LblCell;  // what the pointer is over
    QPushButton* const BtnFit;

  protected:
    void showEvent(QShowEvent* pEvent) override;
    void hideEvent(QHideEvent* pEvent) override;

  private:
    QWidget* BuildLegend();

    TGameAction& F_engine;
    QStackedLayout* F_pStack = nullptr;
    QTimer* F_pPoll = nullptr;
    std::optional<std::uint64_t> F_nShown;  // the generation the picture shows
};

}  // namespace mossbell
