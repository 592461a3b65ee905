// Kept connections: commands share them across requests, clients and threads, and no command goes twice when
// a connection ends, whatever the server does with it. The servers count what they accept and receive.

#include "engine/GameAction.h"
#include "net/WebClient.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mossbell::test {
namespace {

using namespace std::chrono_literals;

class ConnectionReuseTest : public EngineFixture {
  protected:
    void TearDown() override {
        SetConnectionReuse(true);
        SetDefaultReadTimeout(20000ms);
        EngineFixture::TearDown();
    }

    // One game command through the engine, marked so that the server can tell each one apart.
    std::string Command(const std::string& szMark) {
        TStringList fields = pEngine->BuildCmdList(1005);
        fields.push_back("mark=" + szMark);
        return pEngine->DoCmd(fields);
    }

    // The marks the server received, in order of arrival.
    static std::vector<std::string> Marks(const RecordingServer& server) {
        std::vector<std::string> marks;
        for (const RRecordedRequest& req : server.Requests()) {
            marks.push_back(req.Field("mark"));
        }
        return marks;
    }

    static std::vector<std::string> Numbered(const std::string& szPrefix, int nCount) {
        std::vector<std::string> marks;
        for (int i = 0; i < nCount; ++i) {
            marks.push_back(szPrefix + std::to_string(i));
        }
        return marks;
    }

    static constexpr const char* kOk = R"({"ret":0})";
};

std::string FailureOf(const std::function<std::string()>& fnRequest) {
    try {
        fnRequest();
    } catch (const THttpError& e) {
        return e.what();
    }
    return "no failure";
}

TEST_F(ConnectionReuseTest, SequentialCommandsGoOverOneConnectionUnlessReuseIsOff) {
    for (const bool bReuse : {true, false}) {
        SCOPED_TRACE(bReuse ? "kept" : "one connection per command");
        SetConnectionReuse(bReuse);
        RecordingServer Service;
        Service.SetCommandReplies({{1005, kOk}});
        TServiceGlobals::SetServiceUrl(Service.Url("/service/main.ashx"));
        for (const std::string& szMark : Numbered("c", 50)) {
            ASSERT_EQ(Command(szMark), kOk);
        }
        EXPECT_EQ(Marks(Service), Numbered("c", 50)) << "each command once, in order";
        EXPECT_EQ(Service.Connections(), bReuse ? 1u : 50u);
    }
}

TEST_F(ConnectionReuseTest, TwoRunsAtOnceUseTwoConnections) {
    // The first request of each run waits at the server for the other's, so that both are under way at once.
    std::mutex mutex;
    std::condition_variable arrived;
    int nArrived = 0;
    Server.SetHandler([&](const RRecordedRequest&) {
        std::unique_lock lock(mutex);
        if (++nArrived <= 2) {
            arrived.notify_all();
            arrived.wait_for(lock, 10s, [&] { return nArrived >= 2; });
        }
        return Reply(200, kOk);
    });

    std::vector<std::string> replies[2];
    std::vector<std::thread> runs;
    for (int nRun = 0; nRun < 2; ++nRun) {
        runs.emplace_back([&, nRun] {
            for (const std::string& szMark : Numbered(std::string(1, static_cast<char>('a' + nRun)), 25)) {
                replies[nRun].push_back(Command(szMark));
            }
        });
    }
    for (std::thread& run : runs) {
        run.join();
    }

    EXPECT_EQ(replies[0], std::vector<std::string>(25, kOk));
    EXPECT_EQ(replies[1], std::vector<std::string>(25, kOk));
    std::vector<std::string> marks = Marks(Server);
    std::sort(marks.begin(), marks.end());
    std::vector<std::string> expected = Numbered("a", 25);
    const std::vector<std::string> b = Numbered("b", 25);
    expected.insert(expected.end(), b.begin(), b.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(marks, expected) << "each command once";
    EXPECT_EQ(Server.Connections(), 2u);
}

TEST_F(ConnectionReuseTest, AServerThatClosesAfterEveryReplyGetsEveryCommandOnce) {
    Server.SetCommandReplies({{1005, kOk}});
    Server.SetCloseAfterReply(true);
    for (const std::string& szMark : Numbered("c", 10)) {
        EXPECT_EQ(Command(szMark), kOk);
    }
    EXPECT_EQ(Marks(Server), Numbered("c", 10));
    EXPECT_EQ(Server.Connections(), 10u);
}

TEST_F(ConnectionReuseTest, AServerRestartedBetweenCommandsGetsEveryCommandOnce) {
    // The kept connection leads to a server that is gone; the next command finds it closed before it goes.
    auto pService = std::make_unique<RecordingServer>();
    const int nPort = pService->Port();
    for (int nLife = 0; nLife < 3; ++nLife) {
        SCOPED_TRACE("life " + std::to_string(nLife));
        if (nLife > 0) {
            pService.reset();
            pService = std::make_unique<RecordingServer>(nPort);
        }
        pService->SetCommandReplies({{1005, kOk}});
        TServiceGlobals::SetServiceUrl(pService->Url("/service/main.ashx"));
        const std::string szPrefix = "life" + std::to_string(nLife) + "-";
        for (const std::string& szMark : Numbered(szPrefix, 3)) {
            EXPECT_EQ(Command(szMark), kOk);
        }
        EXPECT_EQ(Marks(*pService), Numbered(szPrefix, 3));
        EXPECT_EQ(pService->Connections(), 1u);
    }
}

TEST_F(ConnectionReuseTest, ARequestLostAfterItWentOutIsNotSentAgain) {
    // The server takes the second request over the kept connection, then closes it without a word. libcurl
    // would send the request again over a new connection; a command may have been acted on, so it fails.
    struct Case {
        const char* what;
        std::function<std::string(const std::string& szUrl, const std::string& szMark)> fnPost;
    } cases[] = {
        {"form body",
         [](const std::string& szUrl, const std::string& szMark) {
             auto pClient = CreateWebClient(true);
             pClient->SetContentType("application/x-www-form-urlencoded");
             return pClient->Post(szUrl, "t=1005&mark=" + szMark);
         }},
        {"multipart body",
         [](const std::string& szUrl, const std::string& szMark) {
             TMultiPartForm form;
             form.AddFormField("t", "1005");
             form.AddFile("upload", "mark.txt", szMark, "text/plain");
             return CreateWebClient(true)->Post(szUrl, form);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingServer Service;
        Service.SetHandler([](const RRecordedRequest& req) {
            const auto upload = req.Parts.find("upload");
            RReply reply = Reply(200, kOk);
            reply.bHangUp =
                req.Field("mark") == "lost" || (upload != req.Parts.end() && upload->second.szData == "lost");
            return reply;
        });
        const std::string szUrl = Service.Url("/service/main.ashx");

        EXPECT_EQ(c.fnPost(szUrl, "first"), kOk);
        EXPECT_EQ(FailureOf([&] { return c.fnPost(szUrl, "lost"); }), "Connection closed after the request was sent");
        EXPECT_EQ(c.fnPost(szUrl, "after"), kOk);

        EXPECT_EQ(Service.Requests().size(), 3u) << "the lost request went again";
    }
}

TEST_F(ConnectionReuseTest, AStallOverAKeptConnectionEndsWithAReadTimeOut) {
    Server.SetHandler([](const RRecordedRequest& req) {
        RReply reply = Reply(200, kOk);
        reply.bStall = req.Field("mark") == "stalled";
        return reply;
    });
    // The short time-out only from the stalled request on: a slow machine may take longer over the first.
    EXPECT_EQ(Command("first"), kOk);
    SetDefaultReadTimeout(300ms);
    EXPECT_EQ(
        FailureOf([&] { return CreateWebClient(true)->Post(Server.Url("/service/main.ashx"), "t=1005&mark=stalled"); }),
        "Read timed out.");
    EXPECT_EQ(Server.Connections(), 1u) << "the stalled request did not go over the kept connection";
}

TEST_F(ConnectionReuseTest, EachServerKeepsItsOwnConnection) {
    // Requests that take turns between two servers keep one connection with each.
    RecordingServer Other;
    Server.SetCommandReplies({{1005, kOk}});
    Other.SetCommandReplies({{1005, kOk}});
    for (int i = 0; i < 10; ++i) {
        TServiceGlobals::SetServiceUrl((i % 2 == 0 ? Server : Other).Url("/service/main.ashx"));
        EXPECT_EQ(Command(std::to_string(i)), kOk);
    }
    EXPECT_EQ(Server.Connections(), 1u);
    EXPECT_EQ(Other.Connections(), 1u);
    EXPECT_EQ(Marks(Server), (std::vector<std::string>{"0", "2", "4", "6", "8"}));
}

}  // namespace
}  // namespace mossbell::test
