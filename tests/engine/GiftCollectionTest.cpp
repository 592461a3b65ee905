// Batch gift collection: the limit, the bag emptied every ten gifts, gifts that are not due, and the refusals.

#include "engine/GiftCollection.h"
#include "support/EngineFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>

namespace mossbell::test {
namespace {

// Checks batch collection by comparing the commands that reach the server with an exact expected
// sequence. GiftList turns these records into the JSON reply to command 4005, Serve installs it
// together with a fixed bag, and Trace reads the requests back as short texts once the run is
// over. Gift ids count up from 1, so an accept in the trace also tells the gift's position in the
// list. Settings are normally made before DoGetGifts; the tests of changes during a run hold or
// delay the list reply to make them in between.
struct RGift {
    int id;
    bool due = true;
};

// Whether a gift is due is expressed through gifttype alone, 2 or 0, while state stays 0. Gift 3,
// due, becomes senderid 503, sendername s3, id 3 and gifttype 2. An empty vector gives a
// successful reply with an empty list.
std::string GiftList(const std::vector<RGift>& gifts) {
    std::string list;
    for (const RGift& g : gifts) {
        // Doubled braces print as single ones in fmt. The first placeholder is the comma, left
        // empty while the list is still empty.
        list += fmt::format(
            R"({}{{"senderid":{},"sendername":"s{}","sendersex":1,"senderfigure":2,"id":{},"gifttype":{},"state":{},"type":3,"isnew":1}})",
            list.empty() ? "" : ",", 500 + g.id, g.id, g.id, g.due ? 2 : 0, 0);
    }
    return fmt::format(R"({{"ret":0,"data":[{}]}})", list);
}

std::vector<RGift> DueGifts(int n) {
    std::vector<RGift> gifts;
    for (int i = 1; i <= n; ++i) {
        gifts.push_back({i});
    }
    return gifts;
}

class GiftCollectionTest : public EngineFixture {
  protected:
    // The bag reply is the same however often it is asked for, so every cleaning shows up as the
    // same pair in the trace: 1007, then 1009:77.
    void Serve(const std::string& giftList) {
        Server.SetCommandReplies(
            {{4005, giftList},
             {1007, R"({"ret":0,"data":{"list":[{"id":77,"itemid":5,"isnew":0,"value":0}],"packagelv":1}})"}});
    }

    // The commands as a compact trace: "4006:3" for an accept of gift 3, "1007" for a bag list, and so on.
    // The commands sent, without the session probes (1001) that refused gifts cost: their rules have tests
    // of their own.
    std::vector<std::string> Trace() const {
        std::vector<std::string> trace;
        for (const RRecordedRequest& req : Server.Requests()) {
            if (req.Cmd() == 1001) {
                continue;
            }
            // A request without an id field gives an empty string here, and then the command
            // number stands alone.
            trace.push_back(req.Field("id").empty() ? std::to_string(req.Cmd())
                                                    : std::to_string(req.Cmd()) + ":" + req.Field("id"));
        }
        return trace;
    }

    // Compares whole lines, so a line that merely contains the text is not counted.
    std::size_t Count(const std::string& line) const {
        return static_cast<std::size_t>(std::count(LogLines().begin(), LogLines().end(), line));
    }
};

struct RLimitCase {
    const char* what;
    bool bLimit;
    int nLimit;
    // The length of the gift list, in which all gifts are due.
    int nDue;
    int nAccepted;
    std::vector<int> cleanAfter;  // bag cleanings right after these accepts
    // True where a due gift is still left once the limit is reached: a limit of 3 with five due
    // gives the line, with exactly three due it does not.
    bool bLimitLine;
};

class GiftLimitTest : public GiftCollectionTest, public ::testing::WithParamInterface<RLimitCase> {};

TEST_P(GiftLimitTest, AcceptsUpToTheLimitAndEmptiesTheBagEveryTenGifts) {
    const RLimitCase& c = GetParam();
    pEngine->SetSetting(2, c.bLimit ? 1 : 0);
    pEngine->SetSetting(3, c.nLimit);
    Serve(GiftList(DueGifts(c.nDue)));

    pEngine->DoGetGifts();
    WaitIdle();

    // For a limit of 10 and twelve due gifts this builds 4005, then 4006:1 to 4006:10, then 1007
    // and 1009:77. The cleaning after the tenth accept still takes place although the limit has
    // been reached.
    std::vector<std::string> expected{"4005"};
    for (int i = 1; i <= c.nAccepted; ++i) {
        expected.push_back("4006:" + std::to_string(i));
        if (std::find(c.cleanAfter.begin(), c.cleanAfter.end(), i) != c.cleanAfter.end()) {
            expected.insert(expected.end(), {"1007", "1009:77"});
        }
    }
    EXPECT_EQ(Trace(), expected);
    EXPECT_EQ(LogLines().front(), "[SYSTEM]获取礼物信息");
    EXPECT_EQ(Count("[SYSTEM]获取[s1]的礼品"), c.nAccepted > 0 ? 1u : 0u);
    EXPECT_EQ(Count("[SYSTEM]执行清理背包"), c.cleanAfter.size());
    EXPECT_EQ(Count("[SYSTEM]获取礼品数达到指定数量！"), c.bLimitLine ? 1u : 0u);
    if (c.bLimitLine) {
        // Being the last line, it also shows that the run stops there and does not go on through
        // the remaining gifts.
        EXPECT_EQ(LogLines().back(), "[SYSTEM]获取礼品数达到指定数量！");
    }
}

// A limit of 0 is reached before the first accept. Without a limit, 25 gifts bring cleanings after
// 10 and 20, and the last five bring none.
INSTANTIATE_TEST_SUITE_P(Cases, GiftLimitTest,
                         ::testing::Values(RLimitCase{"limit 0", true, 0, 3, 0, {}, true},
                                           RLimitCase{"limit 3, three due", true, 3, 3, 3, {}, false},
                                           RLimitCase{"limit 3, five due", true, 3, 5, 3, {}, true},
                                           RLimitCase{"limit 10, twelve due", true, 10, 12, 10, {10}, true},
                                           RLimitCase{"no limit, 25 due", false, 100, 25, 25, {10, 20}, false}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(GiftCollectionTest, GiftsThatAreNotDueArePassedOverWithoutTouchingTheBatch) {
    std::vector<RGift> gifts;
    for (int i = 1; i <= 12; ++i) {
        // Gifts 3, 6, 9 and 12 are not due. Were they counted in the batch, the bag would be
        // emptied after gift 10 and not after gift 14.
        gifts.push_back({i, i % 3 != 0});  // every third is not due: eight due gifts in all ...
    }
    for (int i = 13; i <= 14; ++i) {
        gifts.push_back({i});  // ... then two more make ten
    }
    Serve(GiftList(gifts));
    // Stores a limit of 0 and then turns the limit off again. The number stays behind, and must
    // have no effect: if it did, no gift would be accepted.
    pEngine->SetSetting(2, 1);
    pEngine->SetSetting(3, 0);
    pEngine->SetSetting(2, 0);
    pEngine->DoGetGifts();
    WaitIdle();
    const std::vector<std::string> expected{"4005",    "4006:1",  "4006:2",  "4006:4",  "4006:5", "4006:7", "4006:8",
                                            "4006:10", "4006:11", "4006:13", "4006:14", "1007",   "1009:77"};
    EXPECT_EQ(Trace(), expected);
}

TEST_F(GiftCollectionTest, EmptyOrFailedListAndNoDueGift) {
    Serve(R"({"ret":0,"data":[]})");
    pEngine->DoGetGifts();
    WaitIdle();
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"[SYSTEM]获取礼物信息"}));

    Serve(GiftList({{1, false}, {2, false}}));
    pEngine->SetSetting(2, 1);
    pEngine->SetSetting(3, 0);
    pEngine->DoGetGifts();
    WaitIdle();
    // The two lines are the opening lines of the two runs so far. Even a limit of 0 is not
    // reported until a due gift meets it.
    EXPECT_EQ(LogLines().size(), 2u) << "no limit line without a due gift";

    // An empty body is no valid reply, so it counts as a failed list, unlike the empty array
    // above, which ends the run without a message.
    Serve("");
    pEngine->DoGetGifts();
    WaitIdle();
    EXPECT_EQ(LogLines().back(), "[SYSTEM]无法获取礼物信息");
    // One list command for each of the three runs, with no accept and no cleaning.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"4005", "4005", "4005"}));
}

TEST_F(GiftCollectionTest, OptionsChangedDuringARunReachTheNextRunAndNotThisOne) {
    Server.SetHandler([](const RRecordedRequest& req) {
        RReply r = Reply(200, req.Cmd() == 4005 ? GiftList(DueGifts(3)) : R"({"ret":0})");
        // Only the list is held back; the accepts are answered at once.
        r.bStall = req.Cmd() == 4005;
        return r;
    });
    pEngine->DoGetGifts();
    ASSERT_TRUE(pUi->runUntil([&] { return Server.Requests().size() == 1; }, std::chrono::seconds(10), kPoll));
    // While the list is on its way: keep pickaxe packs, and a limit of one gift.
    pEngine->SetSetting(1, 1);
    pEngine->SetSetting(2, 1);
    pEngine->SetSetting(3, 1);
    Server.ReleaseStalled();
    WaitIdle();
    // Had the run taken up the new limit of one, the trace would end after 4006:1.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"4005", "4006:1", "4006:2", "4006:3"}))
        << "the run decides by the options it started with";

    pEngine->DoGetGifts();  // stalls no longer: the server has been released for good
    WaitIdle();
    EXPECT_EQ(LogLines().back(), "[SYSTEM]开启了保留矿锄清包，无法进行自动收礼！");
    // Four commands from the first run and a single one from this run, which then ends with the
    // refusal.
    EXPECT_EQ(Trace().size(), 5u) << "the next run sees the change";
}

TEST_F(GiftCollectionTest, ARunWhoseSessionWasClearedOrReplacedEndsAtItsNextCommand) {
    struct Case {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"cleared", [&] { pEngine->UnSetUserInfo(); }},
        {"replaced",
         [&] {
             ASSERT_TRUE(pEngine->SetCapturedSession(
                 {"456", "fr3sh", Server.Url("/service/main.ashx"), "http://game.test/Main.swf"}));
         }},
        {"moved to another service", [&] { TServiceGlobals::SetServiceUrl(Server.Url("/service/other.ashx")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last case moves the service address, so address and session are both put back before
        // the next change is tried.
        TServiceGlobals::SetServiceUrl(Server.Url("/service/main.ashx"));
        pEngine->SetCapturedSession({"123", "s3ss10n", Server.Url("/service/main.ashx"), "http://game.test/Main.swf"});
        // The session changes while the gift list is on its way back.
        Server.SetHandler([this, change = c.change](const RRecordedRequest& req) {
            if (req.Cmd() != 4005) {
                return Reply(200, R"({"ret":0})");
            }
            // The change is made on the user interface thread, and the list is answered only after
            // it. The run therefore cannot see the gifts while the old session is still in place.
            // WaitIdle below has to keep that loop turning meanwhile.
            pUi->runSync(change);
            return Reply(200, GiftList(DueGifts(3)));
        });
        // Requests and log lines of earlier cases are still there, so each case is measured from
        // these counts.
        const std::size_t nSent = Server.Requests().size();
        const std::size_t nLines = LogLines().size();
        pEngine->DoGetGifts();
        WaitIdle();

        // The one new request is the list itself. The run gets as far as the line for gift 1, but
        // its accept is not sent.
        EXPECT_EQ(Server.Requests().size(), nSent + 1) << Server.Requests().back().szBody;
        EXPECT_EQ(Server.Requests().back().Cmd(), 4005);
        // Quietly, as the start rule ends a run: the sender's line came before the command, nothing after it.
        EXPECT_EQ(std::vector<std::string>(LogLines().begin() + static_cast<std::ptrdiff_t>(nLines), LogLines().end()),
                  (std::vector<std::string>{"[SYSTEM]获取礼物信息", "[SYSTEM]获取[s1]的礼品"}));
    }
}

TEST_F(GiftCollectionTest, ControlCharactersInANameCannotForgeLogLines) {
    // The sender's name as JSON escapes: CR LF, a forged line, an escape sequence, NUL, a C1 control, DEL.
    Serve(R"({"ret":0,"data":[{"senderid":1,"sendername":"a\r\n[SYSTEM]forged\u001b[31m\u0000b\u009b!\u007f",)"
          R"("sendersex":1,"senderfigure":2,"id":1,"gifttype":1,"state":0,"type":3,"isnew":1}]})");
    pEngine->DoGetGifts();
    WaitIdle();
    // Six control characters give six replacements, and the C1 control counts once although it
    // takes two bytes in UTF-8. The literal is split before the b because the compiler would
    // otherwise read that letter as part of the hex escape.
    const std::string szExpected =
        "[SYSTEM]获取[a\xEF\xBF\xBD\xEF\xBF\xBD[SYSTEM]forged\xEF\xBF\xBD[31m\xEF\xBF\xBD"
        "b\xEF\xBF\xBD!\xEF\xBF\xBD]的礼品";
    ASSERT_EQ(LogLines().size(), 2u) << "one line, not a forged second one";
    EXPECT_EQ(LogLines().back(), szExpected);
    EXPECT_NE(LogFileText().find(szExpected + "\r\n"), std::string::npos);
}

TEST_F(GiftCollectionTest, TheButtonRefusesWhileTheOptionKeepsPickaxePacks) {
    // The option comes in as an argument and the engine's own setting is not touched here, so the
    // refusal rests on the argument alone.
    const auto message = BtnGetGiftsClick(true, *pEngine);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->szCaption, "提示");
    EXPECT_EQ(message->szText,
              "您已经开启了跳过矿锄包清理背包功能，为了保障您的礼品不因为空间不足丢失，请关闭此选项后再进行收礼！");
    // The refusal is handed back as a message for the caller to show, and no run is started.
    EXPECT_EQ(pRuns->InFlight(), 0u);

    Serve(R"({"ret":0,"data":[]})");
    EXPECT_FALSE(BtnGetGiftsClick(false, *pEngine).has_value());
    WaitIdle();
    // The one request belongs to the second click; the refused one sent nothing.
    EXPECT_TRUE(Server.Requests().size() == 1);
}

}  // namespace
}  // namespace mossbell::test
