#pragma once

#include <QDateTime>
#include <QString>
#include <QWidget>

#include "events/PlayEvents.h"

#include <array>
#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace mossbell {

// What a banner line is about. Each topic has at most one line; a new line of the topic replaces it.
// GamePage: the player's browser left the game page.
enum class TBannerTopic { Session, Network, Loader, Mining, Summary, GamePage };
inline constexpr std::size_t kBannerTopicCount = 6;

// A button on a banner line, beside its close button ("BtnBannerAction"); none while its caption is empty.
struct RBannerAction {
    QString szCaption;
    std::function<void()> fnClicked;
};

// The banner under the title area: one coloured line for each trouble the player should know of (and the
// day's summary), with the
// time it began and a close button. A line stays until its trouble is over (Clear) or the player closes
// it; the banner takes no room while it has no line. It never takes the focus or waits for an answer.
class TNoticeBanner final : public QWidget {
    Q_OBJECT
  public:
    explicit TNoticeBanner(QWidget* pParent = nullptr);

    // An empty szText shows the title alone. A line shown again takes the new action, or loses its button.
    void ShowLine(TBannerTopic Topic, const QString& szTitle, const QString& szText, const QDateTime& Time,
                  RBannerAction Action = {});
    void Clear(TBannerTopic Topic);
    // A notice opens its topic's line or clears it. Whether it tells of trouble (rather than news or an end
    // of trouble); nothing for the events that are never notices.
    std::optional<bool> ShowNotice(const RNotice& Notice);

    // The topic's line as shown, "hh:mm:ss 标题：文本" ("hh:mm:ss 标题" without a text); empty while it has none.
    QString LineText(TBannerTopic Topic) const;
    bool HasLine(TBannerTopic Topic) const { return F_lines[Index(Topic)] != nullptr; }

  signals:
    // The player closed the topic's line.
    void LineClosed(TBannerTopic Topic);

  private:
    static std::size_t Index(TBannerTopic Topic) { return static_cast<std::size_t>(Topic); }

    std::array<QWidget*, kBannerTopicCount> F_lines{};
    std::array<QLabel*, kBannerTopicCount> F_labels{};
    std::array<QToolButton*, kBannerTopicCount> F_actionButtons{};
    std::array<std::function<void()>, kBannerTopicCount> F_actions{};
};

}  // namespace mossbell
