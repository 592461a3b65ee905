#pragma once

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <array>

class QLabel;

namespace mossbell {

// What a banner line is about. Each topic has at most one line; a new line of the topic replaces it.
enum class TBannerTopic { Session, Network, Loader, Mining, Summary };

// The banner under the title area: one coloured line for each trouble the player should know of (and the
// day's summary), with the
// time it began and a close button. A line stays until its trouble is over (Clear) or the player closes
// it; the banner takes no room while it has no line. It never takes the focus or waits for an answer.
class TNoticeBanner final : public QWidget {
    Q_OBJECT
  public:
    explicit TNoticeBanner(QWidget* pParent = nullptr);

    void ShowLine(TBannerTopic Topic, const QString& szTitle, const QString& szText, const QDateTime& Time);
    void Clear(TBannerTopic Topic);

    // The topic's line as shown, "hh:mm:ss 标题：文本"; empty while it has none.
    QString LineText(TBannerTopic Topic) const;
    bool HasLine(TBannerTopic Topic) const { return F_lines[Index(Topic)] != nullptr; }

  signals:
    // The player closed the topic's line.
    void LineClosed(TBannerTopic Topic);

  private:
    static std::size_t Index(TBannerTopic Topic) { return static_cast<std::size_t>(Topic); }

    std::array<QWidget*, 5> F_lines{};
    std::array<QLabel*, 5> F_labels{};
};

}  // namespace mossbell
