#pragma once

#include "notify/WebhookConfig.h"
#include "settings/untIniOptions.h"
#include "ui/SpinEdit.h"

#include <QWidget>

#include <array>
#include <filesystem>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace mossbell {

class TGameAction;

// The settings page. The three switches and the gift number change the options and the engine at once; the
// two mining thresholds reach the engine at once and, like the ore list, the options when saved. Only the save
// button writes the options file; it refuses to while a rule of play cannot be read, and says why. The page
// scrolls when the window is too short for it.
class TFrmSetting final : public QWidget {
    Q_OBJECT
    // The panel that fills the page and holds every control.
    QWidget* const F_pPanel;

  public:
    TFrmSetting(TGameAction& Engine, TIniOptions& Options, std::filesystem::path SettingsFile,
                QWidget* pParent = nullptr);

    // The priority input as the list takes it: an integer brought into 0..65535, anything else 0.
    static int PriorityFromText(const QString& szText);

    // Double click on the list: asks for the selected row's priority.
    void LsvWaKuangOrderDblClick();
    // Writes the ore list, the thresholds, the webhook fields and the rules of play into the options and saves
    // them all; a failure is shown to the user. A rule that cannot be read is shown with its reason instead, and
    // nothing is saved, not even into the options.
    void BtnSaveClick();
    // Shows the options of play (the bag, the gifts, the mine's thresholds and list) in their fields, as the
    // options file holds them; fields that keep a range hold a stored number to it.
    void ShowPlayOptions();
    // Shows the webhook options in their fields.
    void ShowNotifyOptions();
    // Shows the status server's options in their fields.
    void ShowRemoteOptions();
    // Shows the rules of play in their fields, as the options hold them.
    void ShowRuleOptions();
    // The status server's token, shown here only; empty while there is none.
    void ShowRemoteToken(const QString& szToken);
    // Puts the token shown on the clipboard.
    void BtnCopyRemoteTokenClick();

    QCheckBox* const CBGetGiftMax;
    TSpinEdit* const SEGetGiftMax;
    QCheckBox* const CBCleanBagNoKuang;
    QCheckBox* const CBOpenAllTimerOnCreate;
    TSpinEdit* const SEMinKuangChu;
    TSpinEdit* const SEMaxDiaoXiang;
    // The webhook of the notifications: its address, its format, and one switch per notice in the order of
    // kAllNotices. They reach the options when saved.
    QLineEdit* const EdtWebhookUrl;
    QComboBox* const CobWebhookFormat;
    std::array<QCheckBox*, kAllNotices.size()> CBNotifyEvents{};
    // The status page served to other devices: its switch, port and address reach the options when saved; the
    // token is only shown, for copying.
    QCheckBox* const CBRemoteEnabled;
    TSpinEdit* const SERemotePort;
    QLineEdit* const EdtRemoteBind;
    QLineEdit* const EdtRemoteToken;
    QPushButton* const BtnCopyRemoteToken;
    // The rules of play ("运行规则"), one text field per [Rules] option in the order of TOption: four per action
    // (its time windows, days, daily cap and stop conditions), then the day's start, the jitter and the
    // commands' cap. They reach the options when saved. EdtRules[RuleField(Option)] is Option's.
    std::array<QLineEdit*, kRuleOptionCount> EdtRules{};
    static std::size_t RuleField(TOption Option);
    QPushButton* const BtnSave;
    // One row per ore kind, in the order of the ore kind table: caption, priority text, mining switch.
    QTreeWidget* const LsvWaKuangOrder;

  signals:
    // The options file was written.
    void Saved();
    // The token shown was put on the clipboard.
    void TokenCopied();

  protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

  private:
    void CBGetGiftMaxClick();
    void CBCleanBagNoKuangClick();
    void CBOpenAllTimerOnCreateClick();
    void SEGetGiftMaxChange();

    // The section of the rules of play, its fields made and named, placed at the top given and as wide as
    // the page.
    QWidget* BuildRules(int nTop);

    // What a rule's field is called where the page says why it refuses it: "自动冒险开箱子 时段".
    std::array<QString, kRuleOptionCount> F_ruleNames;
    TGameAction& F_engine;
    TIniOptions& F_options;
    const std::filesystem::path F_settingsFile;
};

}  // namespace mossbell
