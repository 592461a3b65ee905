// The character name at session start and the mineral inventory refresh.

#include "support/EngineFixture.h"

#include <gtest/gtest.h>

namespace mossbell::test {
namespace {

using AccountActionsTest = EngineFixture;

TEST_F(AccountActionsTest, UserInfoLogsTheNameAndAnnouncesTheStart) {
    Server.SetCommandReplies({{1001, R"({"ret":0,"data":{"username":"Hero","level":7}})"}});
    pEngine->DoGetNowUserInfo();
    // The request and its log lines come from a run started by the call above, so the expectations
    // must wait until it has ended.
    WaitIdle();

    // The user id and session are the fixture's own; t carries the command number, which also
    // picks the canned reply.
    EXPECT_EQ(Server.Requests().at(0).szBody, "userid=123&sid=s3ss10n&t=1001");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"[SYSTEM]获取用户信息", "[SYSTEM]角色名：Hero[123]"}));
    EXPECT_EQ(pWindow->StatusTexts(), (std::vector<std::string>{"辅助启动成功，开始工作！ 当前角色名：Hero"}));
    EXPECT_EQ(LogFileText(), "[SYSTEM]获取用户信息\r\n[SYSTEM]角色名：Hero[123]\r\n");
}

TEST_F(AccountActionsTest, UserInfoStillAnnouncesTheStartWhenTheNameCannotBeHad) {
    // A refusal that still carries a name, an empty body, a success without data, and text that is
    // not JSON: a nonzero ret must win over a usable name.
    for (const char* reply : {R"({"ret":2,"data":{"username":"Hero"}})", "", R"({"ret":0})", "<html>"}) {
        SCOPED_TRACE(reply);
        Server.SetCommandReplies({{1001, reply}});
        // The log grows from round to round, so each reply is judged by the two lines it adds.
        const std::size_t nBefore = LogLines().size();
        pEngine->DoGetNowUserInfo();
        WaitIdle();
        ASSERT_EQ(LogLines().size(), nBefore + 2);
        EXPECT_EQ(LogLines().back(), "[SYSTEM]角色名：获取失败[123]");
        EXPECT_EQ(pWindow->StatusTexts().back(), "辅助启动成功，开始工作！ 当前角色名：获取失败");
    }
}

TEST_F(AccountActionsTest, RefreshShowsAGoodInventoryAndLogsOnlyThen) {
    // Index i holds i + 1, so a shifted entry would show; the last is negative to check that the
    // sign survives.
    Server.SetCommandReplies({{1005, R"({"ret":0,"data":{"res":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,-18]}})"}});
    pEngine->DoRefreshKuangWuList();
    WaitIdle();

    EXPECT_EQ(Server.Requests().at(0).szBody, "userid=123&sid=s3ss10n&t=1005");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"[SYSTEM]刷新矿石数量！"}));
    ASSERT_EQ(pWindow->Inventories().size(), 1u);
    const RKuangWuList shown = pWindow->Inventories()[0];
    EXPECT_EQ(shown.ret, 0);
    EXPECT_EQ(shown.kuang[11], 12);  // statues come from the twelfth number
    EXPECT_EQ(shown.kuang[17], -18);
}

TEST_F(AccountActionsTest, RefreshWithAShortListShowsZerosForTheRest) {
    Server.SetCommandReplies({{1005, R"({"ret":0,"data":{"res":[5,6]}})"}});
    pEngine->DoRefreshKuangWuList();
    WaitIdle();
    ASSERT_EQ(pWindow->Inventories().size(), 1u);
    // Value-initialised to zeros, so comparing the whole array also catches anything left in the
    // entries after 5 and 6.
    RKuangWuList expected{};
    expected.kuang[0] = 5;
    expected.kuang[1] = 6;
    EXPECT_EQ(pWindow->Inventories()[0].kuang, expected.kuang);
}

TEST_F(AccountActionsTest, RefreshThatFailsChangesNothingAndSaysNothing) {
    for (const char* reply : {R"({"ret":1,"data":{"res":[1]}})", "", R"({"ret":0,"data":{"res":7}})"}) {
        SCOPED_TRACE(reply);
        Server.SetCommandReplies({{1005, reply}});
        pEngine->DoRefreshKuangWuList();
        WaitIdle();
    }
    // Three requests prove that each refresh did ask, so the silence checked below comes from how
    // the replies were handled.
    EXPECT_EQ(Server.Requests().size(), 3u);
    EXPECT_TRUE(LogLines().empty());
    EXPECT_TRUE(pWindow->Inventories().empty());
}

}  // namespace
}  // namespace mossbell::test
