#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mossbell {

// A request that failed: connection, time-out, or an HTTP status of 400 and above.
// what() is the client's own error text ("HTTP/1.1 500 Internal Server Error", "Read timed out.", ...).
class THttpError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A cookie store that any number of clients on any threads share at once.
class TCookieStore {
  public:
    TCookieStore();
    ~TCookieStore();
    TCookieStore(const TCookieStore&) = delete;
    TCookieStore& operator=(const TCookieStore&) = delete;

    // The one store of the process. Runs keep it alive through their clients, so it outlives them at exit.
    static std::shared_ptr<TCookieStore> ProcessWide();

    void* NativeHandle() const;  // the libcurl share handle

  private:
    struct Impl;
    std::unique_ptr<Impl> F_impl;
};

// One part of a multipart form body.
struct RFormPart {
    std::string szName;
    std::string szData;
    std::string szFileName;     // empty: a plain field
    std::string szContentType;  // empty: the default of its kind
};

// A multipart/form-data body; the boundary and the Content-Type that carries it are made when it is sent.
class TMultiPartForm {
  public:
    void AddFormField(std::string szName, std::string szValue, std::string szContentType = {});
    void AddFile(std::string szName, std::string szFileName, std::string szData, std::string szContentType = {});
    const std::vector<RFormPart>& Parts() const { return F_parts; }

  private:
    std::vector<RFormPart> F_parts;
};

// The most a reply body may hold; a larger one fails the request. A fully explored mine's node list is
// about 8 MB.
inline constexpr std::size_t kMaxReplyBytes = 64u << 20;

// The read time-out of the client profile: the longest a request may go without receiving anything.
// 20000 ms unless the program sets another (the command-line runner's --read-timeout).
std::chrono::milliseconds DefaultReadTimeout();
void SetDefaultReadTimeout(std::chrono::milliseconds msTimeout);

// Whether requests keep their connections for later ones: on unless switched off. Off, every request opens a
// connection of its own and closes it when done, and the connections kept so far are closed. For measurement
// (the benchmark compares both ways); the program never switches it off.
void SetConnectionReuse(bool bReuse);

// One HTTP client with the program's fixed profile. A client lives for one request, on one thread. Its
// connection outlives it: the next request to the same scheme, host and port, from any client on any thread,
// goes over that connection while the server keeps it open, and a new one is opened otherwise. A kept
// connection found closed before the request goes out is replaced. A POST is never sent twice: when a kept
// connection breaks after its body went out, the request fails (the server may have acted on it); a GET may go
// again over a new connection. Clients share nothing else but the cookies.
class TWebClient {
  public:
    explicit TWebClient(std::shared_ptr<TCookieStore> pCookies);
    ~TWebClient();
    TWebClient(const TWebClient&) = delete;
    TWebClient& operator=(const TWebClient&) = delete;

    void SetReferer(std::string szReferer) { F_szReferer = std::move(szReferer); }
    void SetContentType(std::string szContentType) { F_szContentType = std::move(szContentType); }
    void SetHandleRedirects(bool bFollow) { F_bHandleRedirects = bFollow; }
    // For requests that carry the session: a redirect may lead only to the same scheme, host and port;
    // any other fails the request.
    void SetSameOriginRedirects(bool bSameOrigin) { F_bSameOriginRedirects = bSameOrigin; }
    void SetReadTimeout(std::chrono::milliseconds msTimeout) { F_msReadTimeout = msTimeout; }
    // A limit on the whole request, connection included (none by default): for a request that the
    // user-interface thread waits for.
    void SetTimeLimit(std::chrono::milliseconds msLimit) { F_msTimeLimit = msLimit; }
    // A request header of the caller's own, sent after the profile's. A name that is no header name, or a
    // value with a line break, fails the request.
    void AddHeader(std::string szName, std::string szValue);
    // The HTTP status of the last reply; 0 before one came.
    long Status() const { return F_nStatus; }

    // Each returns the raw response body and throws THttpError on any failure. Every request is bounded in
    // time: the connection may take the read time-out, the transfer may stall for the read time-out or go
    // slower than 1 KB/s for that long, and the whole request may take ten read time-outs (and no longer
    // than SetTimeLimit, when set). A body beyond kMaxReplyBytes fails the request too.
    std::string Get(const std::string& szUrl);
    std::string Post(const std::string& szUrl, std::string_view szBody);
    std::string Post(const std::string& szUrl, const TMultiPartForm& Form);

  private:
    struct Request;
    std::string Perform(Request& req);

    std::shared_ptr<TCookieStore> F_pCookies;  // null: no cookies at all
    std::string F_szReferer;
    std::string F_szContentType;
    bool F_bHandleRedirects = true;
    bool F_bSameOriginRedirects = false;
    std::chrono::milliseconds F_msReadTimeout;
    std::chrono::milliseconds F_msTimeLimit{0};
    std::vector<std::pair<std::string, std::string>> F_headers;
    long F_nStatus = 0;
};

// The factory of the one client profile. bUseCookies false attaches no cookie store; a null store means the
// process-wide one.
std::unique_ptr<TWebClient> CreateWebClient(bool bUseCookies, std::shared_ptr<TCookieStore> pCookies = nullptr);

// The profile's fixed request headers, in the order they are sent.
inline constexpr std::string_view kUserAgent = "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT6.0)";

}  // namespace mossbell
