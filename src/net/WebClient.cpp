#include "net/WebClient.h"

#include <strings.h>

#include <algorithm>

#include <curl/curl.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

namespace mossbell {

namespace {

std::atomic<long long> g_msReadTimeout{20000};

void EnsureCurlInitialised() {
    static std::once_flag once;
    // Never cleaned up: runs may still be inside libcurl when the program leaves main.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

template <class F>
struct ScopeExit {
    F fn;
    ~ScopeExit() { fn(); }
};
template <class F>
ScopeExit(F) -> ScopeExit<F>;

}  // namespace

std::chrono::milliseconds DefaultReadTimeout() {
    return std::chrono::milliseconds(g_msReadTimeout.load());
}

void SetDefaultReadTimeout(std::chrono::milliseconds msTimeout) {
    g_msReadTimeout.store(msTimeout.count());
}

// ---------------------------------------------------------------------------------------------------------
// Kept connections
//
// A connection outlives its request inside an idle libcurl handle: each handle keeps its last connection, and a
// request borrows the idle handle whose connection leads where it goes (or a new one) and gives it back when
// done. libcurl could keep them in the cookie store's share handle instead (CURL_LOCK_DATA_CONNECT), but its
// shared connection cache is not safe for transfers on several threads at once (a known libcurl bug), and every
// run is a thread of its own. A handle serves one request at a time, on whichever thread.

namespace {

std::atomic<bool> g_bConnectionReuse{true};

// At most this many idle handles, each with at most one connection, are kept; beyond, the oldest is closed.
constexpr std::size_t kMaxIdleHandles = 8;

struct RHandle {
    CURL* curl = nullptr;
    CURLSH* pShare = nullptr;  // the cookie store its requests use; null: none
    std::string szOrigin;      // where its connection leads
};

class TIdleHandles {
  public:
    // Never destroyed: a run still finishing after main has returned may give a handle back.
    static TIdleHandles& ProcessWide() {
        static auto* const pHandles = new TIdleHandles;
        return *pHandles;
    }

    // The idle handle last used for szOrigin with the same cookie store, else a new one. A handle kept for
    // another server is left alone: taking it would close its connection.
    RHandle Take(CURLSH* pShare, const std::string& szOrigin) {
        if (g_bConnectionReuse.load()) {
            std::lock_guard lock(F_mutex);
            for (auto it = F_idle.rbegin(); it != F_idle.rend(); ++it) {
                if (it->pShare == pShare && it->szOrigin == szOrigin) {
                    RHandle h = std::move(*it);
                    F_idle.erase(std::next(it).base());
                    return h;
                }
            }
        }
        RHandle h;
        h.curl = curl_easy_init();
        h.pShare = pShare;
        return h;
    }

    // Takes the handle back with its connection, or closes both when connections are not kept.
    void Give(RHandle h) {
        if (h.curl == nullptr) {
            return;
        }
        if (!g_bConnectionReuse.load()) {
            curl_easy_cleanup(h.curl);
            return;
        }
        if (h.pShare != nullptr) {
            // Frees the list of cookie files the request named, which a reset would drop without freeing; the
            // shared cookies stay.
            curl_easy_setopt(h.curl, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));
        }
        // Forgets every option, so that no idle handle points into a finished request; keeps the connection.
        curl_easy_reset(h.curl);
        RHandle oldest;
        {
            std::lock_guard lock(F_mutex);
            F_idle.push_back(std::move(h));
            if (F_idle.size() > kMaxIdleHandles) {
                oldest = std::move(F_idle.front());
                F_idle.pop_front();
            }
        }
        if (oldest.curl != nullptr) {
            curl_easy_cleanup(oldest.curl);
        }
    }

    // Closes the idle handles, with their connections: all of them, or those attached to one share.
    void CloseAll() {
        CloseIf([](const RHandle&) { return true; });
    }
    void CloseAttachedTo(CURLSH* pShare) {
        CloseIf([pShare](const RHandle& h) { return h.pShare == pShare; });
    }

  private:
    template <class TPred>
    void CloseIf(TPred&& Pred) {
        std::deque<RHandle> closing;
        {
            std::lock_guard lock(F_mutex);
            for (auto it = F_idle.begin(); it != F_idle.end();) {
                if (Pred(*it)) {
                    closing.push_back(std::move(*it));
                    it = F_idle.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (const RHandle& h : closing) {
            curl_easy_cleanup(h.curl);
        }
    }

    std::mutex F_mutex;
    std::deque<RHandle> F_idle;  // the most recently given back last
};

}  // namespace

void SetConnectionReuse(bool bReuse) {
    g_bConnectionReuse.store(bReuse);
    if (!bReuse) {
        TIdleHandles::ProcessWide().CloseAll();
    }
}

// ---------------------------------------------------------------------------------------------------------
// Cookie store

struct TCookieStore::Impl {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Impl*>(self)->locks.at(data).lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* self) { static_cast<Impl*>(self)->locks.at(data).unlock(); }
};

TCookieStore::TCookieStore() : F_impl(std::make_unique<Impl>()) {
    EnsureCurlInitialised();
    F_impl->share = curl_share_init();
    if (F_impl->share == nullptr) {
        throw std::bad_alloc();
    }
    curl_share_setopt(F_impl->share, CURLSHOPT_LOCKFUNC, &Impl::Lock);
    curl_share_setopt(F_impl->share, CURLSHOPT_UNLOCKFUNC, &Impl::Unlock);
    curl_share_setopt(F_impl->share, CURLSHOPT_USERDATA, F_impl.get());
    curl_share_setopt(F_impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

TCookieStore::~TCookieStore() {
    // libcurl keeps a share that handles are still attached to; idle ones let go of it here.
    TIdleHandles::ProcessWide().CloseAttachedTo(F_impl->share);
    curl_share_cleanup(F_impl->share);
}

std::shared_ptr<TCookieStore> TCookieStore::ProcessWide() {
    // Never destroyed: a run still finishing after main has returned may start a request.
    static const auto* const pStore = new std::shared_ptr<TCookieStore>(std::make_shared<TCookieStore>());
    return *pStore;
}

void* TCookieStore::NativeHandle() const {
    return F_impl->share;
}

// ---------------------------------------------------------------------------------------------------------
// Multipart form

void TMultiPartForm::AddFormField(std::string szName, std::string szValue, std::string szContentType) {
    F_parts.push_back({std::move(szName), std::move(szValue), {}, std::move(szContentType)});
}

void TMultiPartForm::AddFile(std::string szName, std::string szFileName, std::string szData,
                             std::string szContentType) {
    F_parts.push_back({std::move(szName), std::move(szData), std::move(szFileName), std::move(szContentType)});
}

// ---------------------------------------------------------------------------------------------------------
// Client

struct TWebClient::Request {
    std::string_view szUrl;
    enum class Kind { Get, PostBody, PostForm } kind = Kind::Get;
    std::string_view szBody;
    const TMultiPartForm* pForm = nullptr;
};

namespace {

struct TransferState {
    CURL* curl = nullptr;
    std::string body;
    bool bTooLarge = false;
    bool bSameOriginRedirects = false;
    std::string szRefusedRedirect;  // why a redirect was refused
    std::string statusLine;         // of the last response, for the error text
    std::chrono::milliseconds readTimeout{};
    std::chrono::steady_clock::time_point lastActivity;
    curl_off_t lastDown = -1;
    curl_off_t lastUp = -1;
    bool bStalled = false;
    // libcurl sends a request again over a new connection when a kept one ends without a byte of reply. Once
    // the body went out, the server may have acted on it before it closed: that request fails instead.
    bool bBodyOut = false;  // body bytes went to libcurl since the last reply began
    bool bResendRefused = false;
};

// A request body that libcurl reads through us, so that every rewind for sending it again asks first.
struct RBodySource {
    std::string_view data;
    std::size_t nPos = 0;
    TransferState* pState = nullptr;
};

size_t OnReadBody(char* buffer, size_t size, size_t count, void* user) {
    auto& src = *static_cast<RBodySource*>(user);
    const std::size_t n = std::min(size * count, src.data.size() - src.nPos);
    std::memcpy(buffer, src.data.data() + src.nPos, n);
    src.nPos += n;
    src.pState->bBodyOut = true;
    return n;
}

// libcurl rewinds a body after a redirect that keeps the method (a reply came first), and before sending the
// request again over a new connection (none came): refused once the body went out.
int OnSeekBody(void* user, curl_off_t offset, int origin) {
    auto& src = *static_cast<RBodySource*>(user);
    if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > src.data.size()) {
        return CURL_SEEKFUNC_CANTSEEK;
    }
    if (src.pState->bBodyOut) {
        src.pState->bResendRefused = true;
        return CURL_SEEKFUNC_FAIL;
    }
    src.nPos = static_cast<std::size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto& st = *static_cast<TransferState*>(user);
    if (size * count > kMaxReplyBytes - st.body.size()) {
        st.bTooLarge = true;
        return 0;  // ends the transfer
    }
    const std::size_t nNeeded = st.body.size() + size * count;
    if (nNeeded > st.body.capacity()) {
        // Grown geometrically, but never past the cap, so the largest body costs the cap and no more.
        st.body.reserve(std::min(std::max(nNeeded, st.body.capacity() * 2), kMaxReplyBytes));
    }
    st.body.append(data, size * count);
    return size * count;
}

// Scheme, host and port of a URL, the port spelled out; empty when it cannot be read.
std::string OriginOf(const char* szUrl, const char* szBase = nullptr) {
    CURLU* pUrl = curl_url();
    if (pUrl == nullptr) {
        return {};
    }
    std::string szOrigin;
    if ((szBase == nullptr || curl_url_set(pUrl, CURLUPART_URL, szBase, 0) == CURLUE_OK) &&
        curl_url_set(pUrl, CURLUPART_URL, szUrl, 0) == CURLUE_OK) {
        char* szScheme = nullptr;
        char* szHost = nullptr;
        char* szPort = nullptr;
        if (curl_url_get(pUrl, CURLUPART_SCHEME, &szScheme, 0) == CURLUE_OK &&
            curl_url_get(pUrl, CURLUPART_HOST, &szHost, 0) == CURLUE_OK &&
            curl_url_get(pUrl, CURLUPART_PORT, &szPort, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            szOrigin = std::string(szScheme) + "://" + szHost + ":" + szPort;
        }
        curl_free(szScheme);
        curl_free(szHost);
        curl_free(szPort);
    }
    curl_url_cleanup(pUrl);
    return szOrigin;
}

std::string_view Trimmed(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) {
        line.remove_suffix(1);
    }
    while (!line.empty() && line.front() == ' ') {
        line.remove_prefix(1);
    }
    return line;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& st = *static_cast<TransferState*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        st.statusLine = Trimmed(line);
        st.bBodyOut = false;  // a reply began: the server has the request
    } else if (st.bSameOriginRedirects && line.size() > 9 && strncasecmp(line.data(), "location:", 9) == 0) {
        // Checked before libcurl follows it: the session must not be posted anywhere else.
        long nStatus = 0;
        curl_easy_getinfo(st.curl, CURLINFO_RESPONSE_CODE, &nStatus);
        char* szCurrent = nullptr;
        curl_easy_getinfo(st.curl, CURLINFO_EFFECTIVE_URL, &szCurrent);
        if (nStatus >= 300 && nStatus < 400 && szCurrent != nullptr) {
            const std::string szTarget(Trimmed(line.substr(9)));
            const std::string szFrom = OriginOf(szCurrent);
            if (szFrom.empty() || OriginOf(szTarget.c_str(), szCurrent) != szFrom) {
                st.szRefusedRedirect = "Redirect to another host refused";
                return 0;  // ends the transfer
            }
        }
    }
    return size * count;
}

// The read time-out is a stall limit: the request fails once nothing has come in (or gone out) for that long.
// Waiting for the connection itself has no limit of its own.
int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto& st = *static_cast<TransferState*>(user);
    const auto now = std::chrono::steady_clock::now();
    curl_off_t connectTime = 0;
    curl_off_t pretransferTime = 0;
    curl_easy_getinfo(st.curl, CURLINFO_CONNECT_TIME_T, &connectTime);
    // A kept connection reports no connect time; the request is under way once it is about to be sent.
    curl_easy_getinfo(st.curl, CURLINFO_PRETRANSFER_TIME_T, &pretransferTime);
    const bool bConnecting = connectTime == 0 && pretransferTime == 0;
    if (bConnecting || dlnow != st.lastDown || ulnow != st.lastUp) {
        st.lastDown = dlnow;
        st.lastUp = ulnow;
        st.lastActivity = now;
        return 0;
    }
    if (now - st.lastActivity >= st.readTimeout) {
        st.bStalled = true;
        return 1;
    }
    return 0;
}

}  // namespace

TWebClient::TWebClient(std::shared_ptr<TCookieStore> pCookies)
    : F_pCookies(std::move(pCookies)), F_msReadTimeout(DefaultReadTimeout()) {
    EnsureCurlInitialised();
}

TWebClient::~TWebClient() = default;

void TWebClient::AddHeader(std::string szName, std::string szValue) {
    F_headers.emplace_back(std::move(szName), std::move(szValue));
}

std::string TWebClient::Get(const std::string& szUrl) {
    Request req;
    req.szUrl = szUrl;
    return Perform(req);
}

std::string TWebClient::Post(const std::string& szUrl, std::string_view szBody) {
    Request req;
    req.szUrl = szUrl;
    req.kind = Request::Kind::PostBody;
    req.szBody = szBody;
    return Perform(req);
}

std::string TWebClient::Post(const std::string& szUrl, const TMultiPartForm& Form) {
    Request req;
    req.szUrl = szUrl;
    req.kind = Request::Kind::PostForm;
    req.pForm = &Form;
    return Perform(req);
}

std::string TWebClient::Perform(Request& req) {
    F_nStatus = 0;
    curl_slist* headers = nullptr;
    ScopeExit freeHeaders{[&] { curl_slist_free_all(headers); }};
    headers = curl_slist_append(headers, "Accept: */*");
    headers = curl_slist_append(headers, "Accept-Language: zh-cn");
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Connection: Keep-Alive");
    headers = curl_slist_append(headers, "Expect:");  // the profile never asks for 100-continue
    // A line break in a header value would add header lines of the sender's choosing.
    const auto HasLineBreak = [](const std::string& sz) { return sz.find_first_of("\r\n") != std::string::npos; };
    if (HasLineBreak(F_szReferer) || HasLineBreak(F_szContentType)) {
        throw THttpError("Header value with a line break refused");
    }
    if (!F_szReferer.empty()) {
        headers = curl_slist_append(headers, ("Referer: " + F_szReferer).c_str());
    }
    for (const auto& [szName, szValue] : F_headers) {
        // A token, as a header name must be: nothing that could end the name early or start another line.
        const bool bName = !szName.empty() && std::all_of(szName.begin(), szName.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        });
        if (!bName) {
            throw THttpError("Header name refused");
        }
        if (HasLineBreak(szValue)) {
            throw THttpError("Header value with a line break refused");
        }
        headers = curl_slist_append(headers, (szName + ": " + szValue).c_str());
    }
    if (req.kind == Request::Kind::PostBody && !F_szContentType.empty()) {
        headers = curl_slist_append(headers, ("Content-Type: " + F_szContentType).c_str());
    }

    TransferState st;
    st.readTimeout = F_msReadTimeout;
    st.lastActivity = std::chrono::steady_clock::now();
    st.bSameOriginRedirects = F_bSameOriginRedirects;
    char errorText[CURL_ERROR_SIZE] = {};
    std::deque<RBodySource> bodies;
    curl_mime* mime = nullptr;

    const std::string url(req.szUrl);
    CURLSH* pShare = F_pCookies ? static_cast<CURLSH*>(F_pCookies->NativeHandle()) : nullptr;
    RHandle handle = TIdleHandles::ProcessWide().Take(pShare, OriginOf(url.c_str()));
    if (handle.curl == nullptr) {
        throw THttpError("Cannot create an HTTP client");
    }
    // Given back before anything its options point at goes, but after the form: freeing a form changes the
    // handle it was sent with, which another request may take the moment it is back.
    ScopeExit giveBack{[&] {
        curl_mime_free(mime);
        TIdleHandles::ProcessWide().Give(std::move(handle));
    }};
    CURL* const curl = handle.curl;
    st.curl = curl;

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, F_bHandleRedirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 15L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &st);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &st);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &st);
    // The handle keeps its last connection only: a request elsewhere closes the one before.
    curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, 1L);
    // Bounds besides the stall limit of the progress callback: the connection, a trickle, the whole.
    const long nReadMs = static_cast<long>(std::max<std::chrono::milliseconds::rep>(F_msReadTimeout.count(), 1));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, nReadMs);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1024L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, (nReadMs + 999) / 1000));
    long nWholeMs = nReadMs * 10;
    if (F_msTimeLimit.count() > 0) {
        nWholeMs = std::min(nWholeMs, static_cast<long>(F_msTimeLimit.count()));
    }
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, nWholeMs);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxReplyBytes));
    if (pShare != nullptr) {
        curl_easy_setopt(curl, CURLOPT_SHARE, pShare);
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");  // switches the cookie engine on, reads no file
    }

    switch (req.kind) {
        case Request::Kind::Get:
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            break;
        case Request::Kind::PostBody: {
            RBodySource& body = bodies.emplace_back(RBodySource{req.szBody, 0, &st});
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_READFUNCTION, &OnReadBody);
            curl_easy_setopt(curl, CURLOPT_READDATA, &body);
            curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, &OnSeekBody);
            curl_easy_setopt(curl, CURLOPT_SEEKDATA, &body);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.szBody.size()));
            break;
        }
        case Request::Kind::PostForm:
            // libcurl writes the multipart Content-Type with its own boundary.
            mime = curl_mime_init(curl);
            for (const RFormPart& part : req.pForm->Parts()) {
                RBodySource& body = bodies.emplace_back(RBodySource{part.szData, 0, &st});
                curl_mimepart* p = curl_mime_addpart(mime);
                curl_mime_name(p, part.szName.c_str());
                curl_mime_data_cb(p, static_cast<curl_off_t>(part.szData.size()), &OnReadBody, &OnSeekBody, nullptr,
                                  &body);
                if (!part.szFileName.empty()) {
                    curl_mime_filename(p, part.szFileName.c_str());
                }
                if (!part.szContentType.empty()) {
                    curl_mime_type(p, part.szContentType.c_str());
                }
            }
            curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
            break;
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    const CURLcode rc = curl_easy_perform(curl);
    char* szEffective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &szEffective);
    handle.szOrigin = szEffective != nullptr ? OriginOf(szEffective) : std::string();
    if (rc != CURLE_OK) {
        if (st.bStalled) {
            throw THttpError("Read timed out.");
        }
        if (st.bTooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
            throw THttpError("Reply larger than " + std::to_string(kMaxReplyBytes >> 20) + " MB refused");
        }
        if (!st.szRefusedRedirect.empty()) {
            throw THttpError(st.szRefusedRedirect);
        }
        if (st.bResendRefused) {
            throw THttpError("Connection closed after the request was sent");
        }
        throw THttpError(errorText[0] != '\0' ? errorText : curl_easy_strerror(rc));
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    F_nStatus = status;
    if (status >= 400) {
        throw THttpError(st.statusLine.empty() ? "HTTP/1.1 " + std::to_string(status) : st.statusLine);
    }
    return std::move(st.body);
}

std::unique_ptr<TWebClient> CreateWebClient(bool bUseCookies, std::shared_ptr<TCookieStore> pCookies) {
    if (bUseCookies && !pCookies) {
        pCookies = TCookieStore::ProcessWide();
    }
    auto client = std::make_unique<TWebClient>(bUseCookies ? std::move(pCookies) : nullptr);
    client->SetHandleRedirects(true);
    return client;
}

}  // namespace mossbell
