// The settings page: its switches and gift number change the options and the engine at once, the ore
// priority input clamps what it is given, the numeric fields follow their typing rules, and only the save
// button writes the options file.

#include "ui/SettingFrm.h"

#include "WindowTestSupport.h"
#include "engine/GameAction.h"
#include "settings/untIniOptions.h"
#include "support/FileText.h"
#include "support/TempDir.h"
#include "ui/QtUiThread.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace mossbell {
namespace {

using test::ModalAnswer;
using test::ReadFileText;

// These tests work the settings page by mouse, keyboard and direct calls, and compare three places
// a value can be in: the options in memory, the engine, and the file on disk. The fixture builds a
// page over its own engine, options and a file path in a temporary folder; the file does not exist
// until a test or a save writes it. Options loaded from a file reach the webhook, status page and
// rule fields through the page's Show calls, and go back on a click of the save button. Tests then
// read the file into a second options object, so that they see what was stored and not what is
// still in memory. Modal boxes block the click that opens them, so their answers are set up
// beforehand.
class SettingFrmTest : public ::testing::Test {
  protected:
    // Column 0 holds the ore's name and its check box, column 1 the priority as text. An index
    // outside the list gives null.
    QTreeWidgetItem* Row(int i) const { return Page->LsvWaKuangOrder->topLevelItem(i); }

    // Double-clicks row i and answers the priority dialog with szText, or cancels it. The dialog starts at
    // the row's own priority.
    void EnterPriority(int i, const QString& szText, bool bAccept = true) {
        QTreeWidget& List = *Page->LsvWaKuangOrder;
        List.setCurrentItem(Row(i));
        // Taken before the dialog opens, since an accepted answer overwrites the cell.
        const QString szRowBefore = Row(i)->text(1);
        // Set up before the double click, because the click does not return until the modal dialog
        // has been closed.
        ModalAnswer Answer([&](QWidget* pModal) {
            auto* pDialog = qobject_cast<QInputDialog*>(pModal);
            ASSERT_NE(pDialog, nullptr);
            EXPECT_EQ(pDialog->windowTitle(), "请输入优先级");
            EXPECT_EQ(pDialog->labelText(), "请输入优先级(0-65535)：");
            EXPECT_EQ(pDialog->textValue(), szRowBefore);
            pDialog->setTextValue(szText);
            bAccept ? pDialog->accept() : pDialog->reject();
        });
        // Item views take their mouse events on the viewport, and visualItemRect gives the row's
        // place in the viewport's coordinates.
        QTest::mouseDClick(List.viewport(), Qt::LeftButton, {}, List.visualItemRect(Row(i)).center());
        // Without this, a dialog that never came would pass unnoticed, because the checks inside
        // the answer would simply not run.
        EXPECT_TRUE(Answer.Seen());
    }

    test::TempDir Logs;
    test::TempDir Work;
    // Built from Work, which therefore has to be declared above it.
    std::filesystem::path SettingsFile = Work.path() / "setting.ini";
    TIniOptions Options;
    std::shared_ptr<QtUiThread> pUi = std::make_shared<QtUiThread>();
    std::unique_ptr<TGameAction> pEngine = std::make_unique<TGameAction>(pUi, Logs.folder());
    // The page works directly on the engine and the options above. As the last member it is made
    // after them and destroyed before them.
    std::unique_ptr<TFrmSetting> Page = std::make_unique<TFrmSetting>(*pEngine, Options, SettingsFile);
};

TEST_F(SettingFrmTest, TheFormAsDesigned) {
    EXPECT_EQ(Page->LsvWaKuangOrder->topLevelItemCount(), 22);
    EXPECT_EQ(Row(0)->text(0), "铜");
    EXPECT_EQ(Row(15)->text(0), "泰坦矿x3");
    EXPECT_EQ(Row(21)->text(0), "黄宝石x2");
    for (int i = 0; i < 22; ++i) {
        EXPECT_EQ(Row(i)->text(1), "0");
        EXPECT_EQ(Row(i)->checkState(0), Qt::Unchecked);
    }
    // The values of fresh options, as no file has been loaded. Later tests build on them: the gift
    // number's 100 is what typing replaces, and the 5 statues are what a save stores when nobody
    // touches the field.
    EXPECT_EQ(Page->SEGetGiftMax->value(), 100);
    EXPECT_EQ(Page->SEMinKuangChu->value(), 0);
    EXPECT_EQ(Page->SEMaxDiaoXiang->value(), 5);
    EXPECT_EQ(Page->BtnSave->text(), "保存设置");
}

TEST_F(SettingFrmTest, TheWebhookFieldsStandBetweenTheThresholdsAndTheSaveButton) {
    EXPECT_EQ(Page->EdtWebhookUrl->text(), "");
    QStringList Formats;
    for (int i = 0; i < Page->CobWebhookFormat->count(); ++i) {
        Formats << Page->CobWebhookFormat->itemText(i);
    }
    EXPECT_EQ(Formats, (QStringList{"json", "ntfy", "discord"}));
    EXPECT_EQ(Page->CobWebhookFormat->currentText(), "json");
    const QStringList Captions{"登录已失效", "登录已恢复", "网络中断", "网络已恢复", "挖矿已停止", "每日汇总"};
    // The switches, the captions and kAllNotices share one order, so one index serves all three.
    for (std::size_t i = 0; i < kAllNotices.size(); ++i) {
        EXPECT_EQ(Page->CBNotifyEvents[i]->text(), Captions[static_cast<int>(i)]);
        EXPECT_TRUE(Page->CBNotifyEvents[i]->isChecked());
    }
    // Left of the ore list, below the thresholds, above the save button.
    const std::vector<QWidget*> Fields{Page->EdtWebhookUrl, Page->CobWebhookFormat, Page->CBNotifyEvents.front(),
                                       Page->CBNotifyEvents.back()};
    // geometry() counts from the corner of the parent widget, so these comparisons hold for
    // widgets laid out on the same panel.
    for (QWidget* pField : Fields) {
        SCOPED_TRACE(pField->objectName().toStdString());
        EXPECT_LT(pField->geometry().right(), Page->LsvWaKuangOrder->geometry().left());
        EXPECT_GT(pField->geometry().top(), Page->SEMaxDiaoXiang->geometry().bottom());
        EXPECT_LT(pField->geometry().bottom(), Page->BtnSave->geometry().top());
    }
    // The panel holds them all; a page shorter than the panel scrolls.
    EXPECT_LE(Page->BtnSave->geometry().bottom(), Page->BtnSave->parentWidget()->height());
}

TEST_F(SettingFrmTest, TheStatusPageSectionShowsItsOptionsAndTokenAndSavesThem) {
    // Between the webhook and the save button, left of the ore list.
    const std::vector<QWidget*> Fields{Page->CBRemoteEnabled, Page->SERemotePort, Page->EdtRemoteBind,
                                       Page->EdtRemoteToken, Page->BtnCopyRemoteToken};
    for (QWidget* pField : Fields) {
        SCOPED_TRACE(pField->objectName().toStdString());
        EXPECT_LT(pField->geometry().right(), Page->LsvWaKuangOrder->geometry().left());
        EXPECT_GT(pField->geometry().top(), Page->CBNotifyEvents.back()->geometry().bottom());
        EXPECT_LT(pField->geometry().bottom(), Page->BtnSave->geometry().top());
    }
    EXPECT_EQ(Page->CBRemoteEnabled->text(), "启用");
    EXPECT_EQ(Page->BtnCopyRemoteToken->text(), "复制");

    // The temporary stream is closed at the end of the statement, so the load below reads the
    // whole text. The port is above 65535 on purpose.
    std::ofstream(SettingsFile) << "[Remote]\r\nEnabled=1\r\nPort=70000\r\nBind=0.0.0.0\r\n";
    Options.LoadFromFile(SettingsFile);
    // Loading changes only the options object; this call brings the new values into the fields.
    Page->ShowRemoteOptions();
    EXPECT_TRUE(Page->CBRemoteEnabled->isChecked());
    EXPECT_EQ(Page->SERemotePort->value(), 65535);  // held to the field's range
    EXPECT_EQ(Page->EdtRemoteBind->text(), "0.0.0.0");

    // No token yet: nothing to copy. Shown: read-only, and its button copies it.
    EXPECT_FALSE(Page->BtnCopyRemoteToken->isEnabled());
    // One letter repeated 64 times is easy to search for in the saved file at the end of the test.
    const QString szToken(64, QLatin1Char('c'));
    Page->ShowRemoteToken(szToken);
    EXPECT_TRUE(Page->EdtRemoteToken->isReadOnly());
    EXPECT_EQ(Page->EdtRemoteToken->text(), szToken);
    // Emptied first, so that text left from earlier cannot make the comparison pass.
    QGuiApplication::clipboard()->clear();
    Page->BtnCopyRemoteToken->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), szToken);

    Page->CBRemoteEnabled->setChecked(false);
    Page->SERemotePort->setValue(9001);
    // The blanks around the address must be gone from the stored value.
    Page->EdtRemoteBind->setText(" 192.168.1.5 ");
    Page->BtnSave->click();
    // A second object that knows only the file: the checks see what was written, not what the
    // page's options hold in memory.
    TIniOptions Stored;
    Stored.LoadFromFile(SettingsFile);
    EXPECT_FALSE(Stored.RemoteEnabled());
    EXPECT_EQ(Stored.RemotePort(), 9001);
    EXPECT_EQ(Stored.RemoteBind(), "192.168.1.5");
    // The token is never an option.
    EXPECT_EQ(ReadFileText(SettingsFile).find(szToken.toStdString()), std::string::npos);
}

TEST_F(SettingFrmTest, TheWebhookFieldsShowTheOptionsAndReachThemOnSave) {
    // The cases run one after another on the same page, so each also shows that the fields left by
    // the case before are replaced.
    const struct {
        const char* szName;
        std::string szStored;       // the [Notify] section of the file
        const char* szFormatShown;  // as the list shows it
        std::vector<bool> Shown;    // the event switches
        std::vector<bool> Ticked;   // the switches as the user leaves them
        // All switches on are saved as "all" and all off as "none". Anything between is a list of
        // names in the order of the switches: with the first one off, the other five are written,
        // separated by commas without blanks.
        const char* szEventsSaved;
    } Cases[] = {
        {"every event",
         "WebhookUrl=https://hooks.example/x?token=1\r\nWebhookFormat=Discord\r\nEvents=all\r\n",
         "discord",
         {true, true, true, true, true, true},
         {false, true, true, true, true, true},
         "session_restored,network_down,network_restored,mining_stopped,daily_summary"},
        {"some events",
         "Events=network_down, mining_stopped, bogus\r\n",
         "json",
         {false, false, true, false, true, false},
         {true, true, true, true, true, true},
         "all"},
        {"none left ticked",
         "WebhookFormat=slack\r\n",
         "slack",
         {true, true, true, true, true, true},
         {false, false, false, false, false, false},
         "none"},
    };
    Page->show();
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.szName);
        // Truncating drops what the previous case saved, and binary mode keeps the line ends as
        // they are written here.
        std::ofstream(SettingsFile, std::ios::binary | std::ios::trunc) << "[Notify]\r\n" << Case.szStored;
        Options.LoadFromFile(SettingsFile);
        Page->ShowNotifyOptions();
        EXPECT_EQ(Page->EdtWebhookUrl->text().toStdString(), Options.NotifyWebhookUrl());
        // The stored name is matched without regard to case, "Discord" showing as "discord". A
        // name that is not among the three on offer, "slack", still shows as it is.
        EXPECT_EQ(Page->CobWebhookFormat->currentText(), Case.szFormatShown);
        for (std::size_t i = 0; i < kAllNotices.size(); ++i) {
            // The stored state is checked before the switch is set to what the user leaves. In the
            // second case network_down and mining_stopped light up switches 2 and 4, and the
            // unknown name lights none.
            EXPECT_EQ(Page->CBNotifyEvents[i]->isChecked(), Case.Shown[i]) << i;
            Page->CBNotifyEvents[i]->setChecked(Case.Ticked[i]);
        }
        Page->EdtWebhookUrl->setText("  http://127.0.0.1:9/hook?a=b  ");
        Page->CobWebhookFormat->setCurrentText("ntfy");

        QTest::mouseClick(Page->BtnSave, Qt::LeftButton);
        TIniOptions Stored;
        Stored.LoadFromFile(SettingsFile);
        EXPECT_EQ(Stored.NotifyWebhookUrl(), "http://127.0.0.1:9/hook?a=b");
        EXPECT_EQ(Stored.NotifyWebhookFormat(), "ntfy");
        EXPECT_EQ(Stored.NotifyEvents(), Case.szEventsSaved);
        // The save updates the options in memory as well, not just the file.
        EXPECT_EQ(Options.NotifyEvents(), Case.szEventsSaved);
    }
}

TEST_F(SettingFrmTest, SwitchesChangeTheOptionsAndTheEngineAtOnceAndWriteNothing) {
    Page->show();
    QTest::mouseClick(Page->CBGetGiftMax, Qt::LeftButton);
    EXPECT_TRUE(Options.GetGiftLimit());
    // The same click has to reach the engine, which would otherwise go on with the old limit until
    // the next save.
    EXPECT_TRUE(pEngine->bGiftHasLimit());
    QTest::mouseClick(Page->CBCleanBagNoKuang, Qt::LeftButton);
    EXPECT_TRUE(Options.CleanBagNoKuang());
    EXPECT_TRUE(pEngine->bCleanNoKuang());
    QTest::mouseClick(Page->CBOpenAllTimerOnCreate, Qt::LeftButton);
    EXPECT_TRUE(Options.OpenAllTimerOnCreate());
    // A second click turns the switch off again, and that too must arrive in both places.
    QTest::mouseClick(Page->CBCleanBagNoKuang, Qt::LeftButton);
    EXPECT_FALSE(Options.CleanBagNoKuang());
    EXPECT_FALSE(pEngine->bCleanNoKuang());
    // The fixture never creates the file, so its absence proves that none of the clicks wrote it.
    EXPECT_FALSE(std::filesystem::exists(SettingsFile));
}

TEST_F(SettingFrmTest, TypedNumbersCountAsTypedUntilEnterOrLeavingBringsThemIntoRange) {
    Page->show();
    // The spin box keeps its text in a line edit of its own, found here as a child so that the
    // text can be selected and typed over.
    QLineEdit* pEdit = Page->SEGetGiftMax->findChild<QLineEdit*>();
    ASSERT_NE(pEdit, nullptr);
    pEdit->selectAll();
    // The selected text is replaced by the first key. The refused letter does not stop the digits
    // after it, so "50" and "00" join to 5000.
    QTest::keyClicks(pEdit, "50a00");  // the letter cannot be typed
    EXPECT_EQ(pEdit->text(), "5000");
    EXPECT_EQ(Page->SEGetGiftMax->value(), 5000);
    // 5000 is above the field's limit of 1000, yet the options and the engine get it at once. Only
    // Enter, below, brings the number down in all the places.
    EXPECT_EQ(Options.GetGiftLimitNum(), 5000);
    EXPECT_EQ(pEngine->nGiftLimitNum(), 5000);
    QTest::keyClick(pEdit, Qt::Key_Return);
    EXPECT_EQ(pEdit->text(), "1000");
    EXPECT_EQ(Options.GetGiftLimitNum(), 1000);
    EXPECT_EQ(pEngine->nGiftLimitNum(), 1000);

    pEdit->selectAll();
    // A lone minus sign has to be allowed, since it is the first key of any negative number.
    QTest::keyClicks(pEdit, "-");
    EXPECT_EQ(Page->SEGetGiftMax->value(), 0);  // not a number (yet): 0
    QTest::keyClick(pEdit, Qt::Key_Up);         // the arrow keys step within the range
    EXPECT_EQ(Page->SEGetGiftMax->value(), 1);
    EXPECT_EQ(pEngine->nGiftLimitNum(), 1);

    // The statue field starts at 1: an emptied field is 0 while typed and 1 once left.
    QLineEdit* pStatues = Page->SEMaxDiaoXiang->findChild<QLineEdit*>();
    Page->SEMaxDiaoXiang->setFocus();
    pStatues->selectAll();
    QTest::keyClick(pStatues, Qt::Key_Backspace);
    EXPECT_EQ(Page->SEMaxDiaoXiang->value(), 0);
    // Emitted by hand in place of the focus leaving the field; this signal is what brings the 0 up
    // to the minimum of 1.
    emit Page->SEMaxDiaoXiang->editingFinished();
    EXPECT_EQ(Page->SEMaxDiaoXiang->value(), 1);
    EXPECT_EQ(pStatues->text(), "1");
}

// A typed number beyond the field's range comes into it by whatever ends or steps the input; a button or
// arrow key pointing away from the range still brings it in.
TEST_F(SettingFrmTest, TypedNumbersBeyondTheRangeAreClampedByButtonsKeysEnterAndLeaving) {
    Page->show();
    // Focus moves, and leaves a field, only in the active window.
    QApplication::setActiveWindow(Page.get());
    ASSERT_TRUE(Page->isActiveWindow());
    // The field's own up or down button, clicked where the style draws it.
    const auto ClickButton = [](TSpinEdit* pField, QStyle::SubControl Button) {
        // The option describes the field to the style: its rectangle, its frame and both buttons.
        // From that the style works out where it draws the wanted button, in the field's own
        // coordinates, which is also what the mouse click expects.
        QStyleOptionSpinBox Option;
        Option.initFrom(pField);
        Option.rect = pField->rect();
        Option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame;
        Option.frame = true;
        Option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        const QRect Rect = pField->style()->subControlRect(QStyle::CC_SpinBox, &Option, Button, pField);
        QTest::mouseClick(pField, Qt::LeftButton, {}, Rect.center());
    };
    enum class TEnd { UpKey, DownKey, UpButton, DownButton, Enter, Leave };
    // A step from outside the range lands on the nearest limit and goes no further: 5000 with the
    // Down key gives 1000, not 4999 or 999, and 0 in the statue field with the Down key gives 1.
    const struct {
        const char* szName;
        TSpinEdit* pField;
        QString szTyped;
        TEnd End;
        int nExpected;
    } Cases[] = {
        {"Up key above the range", Page->SEGetGiftMax, "5000", TEnd::UpKey, 1000},
        {"Down key below the range", Page->SEGetGiftMax, "-5", TEnd::DownKey, 0},
        {"Up button above the range", Page->SEGetGiftMax, "5000", TEnd::UpButton, 1000},
        {"Down button below the range", Page->SEGetGiftMax, "-5", TEnd::DownButton, 0},
        {"Down key above the range", Page->SEGetGiftMax, "5000", TEnd::DownKey, 1000},
        {"Enter", Page->SEGetGiftMax, "5000", TEnd::Enter, 1000},
        {"leaving the field", Page->SEGetGiftMax, "-5", TEnd::Leave, 0},
        {"pickaxes, Up key", Page->SEMinKuangChu, "5000", TEnd::UpKey, 1000},
        {"pickaxes, leaving", Page->SEMinKuangChu, "-5", TEnd::Leave, 0},
        {"statues, Down key below 1", Page->SEMaxDiaoXiang, "0", TEnd::DownKey, 1},
        {"statues, Enter", Page->SEMaxDiaoXiang, "500", TEnd::Enter, 100},
        {"statues, Up button", Page->SEMaxDiaoXiang, "500", TEnd::UpButton, 100},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.szName);
        c.pField->setFocus();
        QLineEdit* pEdit = c.pField->findChild<QLineEdit*>();
        pEdit->selectAll();
        QTest::keyClicks(c.pField, c.szTyped);
        // Fatal, because a value clamped while typing would leave nothing for the step or the end
        // of input to do.
        ASSERT_EQ(c.pField->value(), c.szTyped.toInt());  // as typed, not yet clamped
        switch (c.End) {
            case TEnd::UpKey:
                QTest::keyClick(c.pField, Qt::Key_Up);
                break;
            case TEnd::DownKey:
                QTest::keyClick(c.pField, Qt::Key_Down);
                break;
            case TEnd::UpButton:
                ClickButton(c.pField, QStyle::SC_SpinBoxUp);
                break;
            case TEnd::DownButton:
                ClickButton(c.pField, QStyle::SC_SpinBoxDown);
                break;
            case TEnd::Enter:
                QTest::keyClick(c.pField, Qt::Key_Return);
                break;
            case TEnd::Leave:
                // Moving the focus to another widget is what leaving means here. If the field kept
                // it, the case would test nothing, hence the fatal check.
                Page->BtnSave->setFocus();
                ASSERT_FALSE(c.pField->hasFocus());
                break;
        }
        EXPECT_EQ(c.pField->value(), c.nExpected);
        EXPECT_EQ(pEdit->text(), QString::number(c.nExpected));
        // Whoever reads the field's value gets the clamped one.
        const REngineSettings Settings = pEngine->Settings();
        // Picks the engine setting that belongs to the case's field, so all three fields are
        // followed through to the engine without a save.
        EXPECT_EQ(c.pField == Page->SEGetGiftMax    ? Settings.nGiftLimitNum
                  : c.pField == Page->SEMinKuangChu ? Settings.nMinKuangChu
                                                    : Settings.nMaxDiaoXiang,
                  c.nExpected);
        if (c.pField == Page->SEGetGiftMax) {
            EXPECT_EQ(Options.GetGiftLimitNum(), c.nExpected);
        }
    }
}

TEST_F(SettingFrmTest, PriorityInputIsClampedAnythingElseIsZeroAndCancelKeepsTheRow) {
    Page->show();
    // Numbers are held to 0 to 65535: 70000 becomes 65535 and -5 becomes 0. Text that is no
    // number, or no text, also becomes 0.
    const struct {
        QString szInput;
        bool bAccept;
        QString szShown;
    } Cases[] = {
        {"70000", true, "65535"}, {"65535", true, "65535"}, {"123", true, "123"}, {"-5", true, "0"},
        {"abc", true, "0"},       {"", true, "0"},          {"42", true, "42"},  // the start text taken
        {"900", false, "100"},                                                   // Cancel changes nothing
        {"", false, "100"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.szInput.toStdString() + (c.bAccept ? " accepted" : " cancelled"));
        // The starting value differs from what each typed text should give, so an unchanged row
        // cannot pass for a clamped one. The cancelled cases start from 100, which they must keep.
        Row(4)->setText(1, c.bAccept ? "42" : "100");
        EnterPriority(4, c.szInput, c.bAccept);
        EXPECT_EQ(Row(4)->text(1), c.szShown);
        // Giving a row a priority does not tick it; whether the ore is mined is a separate choice.
        EXPECT_EQ(Row(4)->checkState(0), Qt::Unchecked);
    }
    EXPECT_EQ(Options.KuangSettingKuangOrder[4], 0);  // the options learn of it only on save
}

TEST_F(SettingFrmTest, NoSelectedRowNoDialog) {
    Page->LsvWaKuangOrder->clearSelection();
    // Should a dialog come, it is closed so that the test fails rather than hangs.
    ModalAnswer Answer([](QWidget* pModal) { pModal->close(); });
    // The handler is called directly, because a real double click on a row would select that row
    // first.
    Page->LsvWaKuangOrderDblClick();
    EXPECT_FALSE(Answer.Seen());
}

TEST_F(SettingFrmTest, SaveWritesTheListAndEveryOtherKeyAsItStands) {
    // Row 3 is stored as open with priority 900, so the test can close it and see that the
    // priority survives. The [Other] section is one the options do not know.
    std::ofstream(SettingsFile) << "[KuangSetting]\r\nMinKuangChu=7\r\nKuangOrder3=900\r\nKuangOpen3=1\r\n"
                                   "[Other]\r\nKeep=me\r\n";
    Options.LoadFromFile(SettingsFile);
    Page->show();
    Row(3)->setText(1, "900");
    Row(3)->setCheckState(0, Qt::Unchecked);  // closed for mining, priority kept
    EnterPriority(5, "321");
    Row(5)->setCheckState(0, Qt::Checked);
    Row(6)->setText(1, "x");  // not a number: saved as 0
    // Differs from the 7 loaded from the file, so the stored value shows whether the save took the
    // field or the old option.
    Page->SEMinKuangChu->setValue(12);
    QSignalSpy Saved(Page.get(), &TFrmSetting::Saved);

    QTest::mouseClick(Page->BtnSave, Qt::LeftButton);
    EXPECT_EQ(Saved.count(), 1);

    EXPECT_FALSE(Options.KuangSettingKuangOpen[3]);
    EXPECT_EQ(Options.KuangSettingKuangOrder[3], 900);
    EXPECT_TRUE(Options.KuangSettingKuangOpen[5]);
    EXPECT_EQ(Options.KuangSettingKuangOrder[5], 321);
    TIniOptions Stored;
    Stored.LoadFromFile(SettingsFile);
    // The thresholds as the fields hold them.
    EXPECT_EQ(Stored.KuangSettingMinKuangChu(), 12);
    // Neither the file nor the test set this one, so it is the field's starting value that gets
    // written.
    EXPECT_EQ(Stored.KuangSettingMaxDiaoXiang(), 5);
    EXPECT_FALSE(Stored.KuangSettingKuangOpen[3]);
    EXPECT_EQ(Stored.KuangSettingKuangOrder[3], 900);
    EXPECT_TRUE(Stored.KuangSettingKuangOpen[5]);
    EXPECT_EQ(Stored.KuangSettingKuangOrder[5], 321);
    EXPECT_EQ(Stored.KuangSettingKuangOrder[6], 0);
    const std::string Text = ReadFileText(SettingsFile);
    int nKeys = 0;
    // Counts the keys by their equals signs. That works as long as no saved value contains one,
    // which a webhook address with a query would.
    for (std::size_t n = Text.find('='); n != std::string::npos; n = Text.find('=', n + 1)) {
        ++nKeys;
    }
    EXPECT_EQ(nKeys,
              84 + 1);  // every key of the options (the 27 rules of play among them), and the one they do not know
    // The unknown section comes through the save with its text and line ends unchanged.
    EXPECT_NE(Text.find("[Other]\r\nKeep=me\r\n"), std::string::npos);
}

TEST_F(SettingFrmTest, TheRulesOfPlayAreShownRefusedWithTheirReasonOrSaved) {
    // Below the status page, above the save button; each action by its caption, the defaults of a new file.
    const QWidget& Section = *Page->findChild<QWidget*>("PlRules");
    EXPECT_GT(Section.geometry().top(), Page->EdtRemoteToken->geometry().bottom());
    EXPECT_LT(Section.geometry().bottom(), Page->BtnSave->geometry().top());
    EXPECT_EQ(Page->findChild<QLabel*>("LblRuleAction1")->text(), "自动冒险开箱子");
    EXPECT_EQ(Page->findChild<QLineEdit*>("EdtOpenBoxDailyMax")->text(), "0");
    EXPECT_EQ(Page->findChild<QLineEdit*>("EdtDayStart")->text(), "00:00");

    std::ofstream(SettingsFile) << "[Rules]\r\nBattleDays=1-5\r\n";
    Options.LoadFromFile(SettingsFile);
    Page->ShowRuleOptions();
    // RuleField turns an option into its index in EdtRules, so the test does not depend on the
    // order of the fields.
    EXPECT_EQ(Page->EdtRules[TFrmSetting::RuleField(TOption::BattleDays)]->text(), "1-5");
    Page->show();
    QLineEdit& OpenBoxMax = *Page->EdtRules[TFrmSetting::RuleField(TOption::OpenBoxDailyMax)];
    // A valid change that waits beside each refused one. It shows that a save is all or nothing:
    // this 3 must reach neither the options nor the file while another field is wrong.
    OpenBoxMax.setText("3");
    QSignalSpy Saved(Page.get(), &TFrmSetting::Saved);

    // The box names the field by its caption and then gives the reason. An hour of 25 is past 23,
    // and a jitter of 60 is past 50.
    const struct {
        TOption Option;
        const char* szValue;
        const char* szShown;
    } Refused[] = {
        {TOption::OpenBoxWindow, "25:00-26:00", "自动冒险开箱子 时段：小时应在 00 到 23 之间"},
        {TOption::Jitter, "60", "抖动(%)：抖动应为 0 到 50 的整数（百分比）"},
    };
    for (const auto& r : Refused) {
        SCOPED_TRACE(r.szValue);
        QLineEdit& Field = *Page->EdtRules[TFrmSetting::RuleField(r.Option)];
        // Put back at the end of the case, so that the next save is refused for its own value and
        // the final one is not refused at all.
        const QString szBefore = Field.text();
        Field.setText(r.szValue);
        QString szShown;
        ModalAnswer Answer([&](QWidget* pModal) {
            auto* pBox = qobject_cast<QMessageBox*>(pModal);
            ASSERT_NE(pBox, nullptr);
            szShown = pBox->text();
            pBox->accept();
        });
        QTest::mouseClick(Page->BtnSave, Qt::LeftButton);
        ASSERT_TRUE(Answer.Seen());
        EXPECT_EQ(szShown, QString::fromUtf8(r.szShown));
        EXPECT_EQ(Saved.count(), 0);
        EXPECT_EQ(Options.Rule(TOption::OpenBoxDailyMax), "0") << "nothing reached the options";
        // The file still has exactly the text the test wrote, so the refusal came before any
        // writing began.
        EXPECT_EQ(ReadFileText(SettingsFile), "[Rules]\r\nBattleDays=1-5\r\n") << "nor the file";
        Field.setText(szBefore);
    }

    Page->EdtRules[TFrmSetting::RuleField(TOption::OpenBoxWindow)]->setText(" 19:30-23:30 ");
    QTest::mouseClick(Page->BtnSave, Qt::LeftButton);
    // The first Saved signal: both refused clicks gave none, and this one save carries everything
    // that was waiting.
    EXPECT_EQ(Saved.count(), 1);
    TIniOptions Stored;
    Stored.LoadFromFile(SettingsFile);
    // Stored without the blanks that were typed around it.
    EXPECT_EQ(Stored.Rule(TOption::OpenBoxWindow), "19:30-23:30");
    EXPECT_EQ(Stored.Rule(TOption::OpenBoxDailyMax), "3");
    // A rule loaded from the file and not touched since is written back, and one that was never
    // set is stored with its default.
    EXPECT_EQ(Stored.Rule(TOption::BattleDays), "1-5");
    EXPECT_EQ(Stored.Rule(TOption::DayStart), "00:00");
}

TEST_F(SettingFrmTest, AFailedSaveIsShownAndTheListStaysInTheOptions) {
    // A plain file stands where the path below needs a folder, so the save cannot succeed,
    // whatever rights the user has.
    std::ofstream(Work.path() / "file") << "not a folder";
    // A second page on the same engine and options, differing only in its file path; the fixture's
    // own page plays no part here.
    TFrmSetting Unwritable(*pEngine, Options, Work.path() / "file" / "setting.ini");
    Unwritable.show();
    Unwritable.LsvWaKuangOrder->topLevelItem(2)->setText(1, "55");
    QString szShown;
    ModalAnswer Answer([&](QWidget* pModal) {
        auto* pBox = qobject_cast<QMessageBox*>(pModal);
        ASSERT_NE(pBox, nullptr);
        szShown = pBox->text();
        pBox->accept();
    });
    QSignalSpy Saved(&Unwritable, &TFrmSetting::Saved);
    QTest::mouseClick(Unwritable.BtnSave, Qt::LeftButton);
    ASSERT_TRUE(Answer.Seen());
    EXPECT_EQ(Saved.count(), 0) << "no word of a save that failed";
    EXPECT_TRUE(szShown.startsWith("Unable to write to ")) << szShown.toStdString();
    // The options take over the list before the file is written, so the priority stays in memory
    // although the write failed.
    EXPECT_EQ(Options.KuangSettingKuangOrder[2], 55);
}

}  // namespace
}  // namespace mossbell
