#include "support/RecordingServer.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>
#include <string_view>

namespace mossbell::test {

namespace {

bool SameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

std::string RRecordedRequest::Header(const std::string& szName) const {
    for (const auto& [name, value] : Headers) {
        if (SameName(name, szName)) {
            return value;
        }
    }
    return {};
}

bool RRecordedRequest::HasHeader(const std::string& szName) const {
    return std::any_of(Headers.begin(), Headers.end(), [&](const auto& h) { return SameName(h.first, szName); });
}

std::string RRecordedRequest::Field(const std::string& szName) const {
    std::string_view rest = szBody;
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        const std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) == szName) {
            return eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1));
        }
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    }
    return {};
}

int RRecordedRequest::Cmd() const {
    const std::string t = Field("t");
    int n = 0;
    std::from_chars(t.data(), t.data() + t.size(), n);
    return n;
}

RecordingServer::RecordingServer() : F_server(std::make_unique<httplib::Server>()) {
    SetCommandReplies({});
    auto route = [this](const httplib::Request& in, httplib::Response& out) {
        RRecordedRequest req;
        req.szMethod = in.method;
        req.szPath = in.path;
        req.szVersion = in.version;
        req.szBody = in.body;
        for (const auto& [name, value] : in.headers) {
            // httplib adds these on its own side; they were not sent.
            if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT") {
                req.Headers.emplace(name, value);
            }
        }
        for (const auto& [name, file] : in.files) {
            req.Parts.emplace(name, RRecordedRequest::RPart{file.filename, file.content_type, file.content});
        }
        RReply reply;
        Serve(req, reply);
        out.status = reply.nStatus;
        for (const auto& [name, value] : reply.Headers) {
            out.set_header(name, value);
        }
        out.set_content(reply.szBody, reply.szContentType);
    };
    F_server->Get(".*", route);
    F_server->Post(".*", route);
    F_nPort = F_server->bind_to_any_port("127.0.0.1");
    if (F_nPort <= 0) {
        throw std::runtime_error("cannot bind a loopback port");
    }
    F_thread = std::thread([this] { F_server->listen_after_bind(); });
    // stop() is only heard once the accept loop runs; wait for it so that a short-lived server stops cleanly.
    while (!F_server->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

RecordingServer::~RecordingServer() {
    ReleaseStalled();
    F_server->stop();
    F_thread.join();
}

std::string RecordingServer::Url(const std::string& szPath) const {
    return "http://127.0.0.1:" + std::to_string(F_nPort) + szPath;
}

void RecordingServer::SetHandler(Handler fn) {
    std::lock_guard lock(F_mutex);
    F_handler = std::move(fn);
}

void RecordingServer::SetCommandReplies(std::map<int, std::string> Replies) {
    Replies.emplace(1001, R"({"ret":0,"data":{"username":"Hero"}})");
    SetHandler([Replies = std::move(Replies)](const RRecordedRequest& req) {
        RReply reply;
        const auto it = Replies.find(req.Cmd());
        reply.szBody = it != Replies.end() ? it->second : R"({"ret":99})";
        return reply;
    });
}

void RecordingServer::Serve(const RRecordedRequest& req, RReply& reply) {
    Handler handler;
    {
        std::lock_guard lock(F_mutex);
        F_requests.push_back(req);
        F_changed.notify_all();
        handler = F_handler;
    }
    reply = handler(req);
    if (reply.bStall) {
        std::unique_lock lock(F_mutex);
        F_changed.wait(lock, [&] { return F_bReleaseStalled; });
    }
}

std::vector<RRecordedRequest> RecordingServer::Requests() const {
    std::lock_guard lock(F_mutex);
    return F_requests;
}

std::vector<int> RecordingServer::Commands() const {
    std::vector<int> commands;
    for (const RRecordedRequest& req : Requests()) {
        if (req.szMethod == "POST") {
            commands.push_back(req.Cmd());
        }
    }
    return commands;
}

bool RecordingServer::WaitForRequests(std::size_t nCount, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(F_mutex);
    return F_changed.wait_for(lock, timeout, [&] { return F_requests.size() >= nCount; });
}

void RecordingServer::ReleaseStalled() {
    std::lock_guard lock(F_mutex);
    F_bReleaseStalled = true;
    F_changed.notify_all();
}

}  // namespace mossbell::test
