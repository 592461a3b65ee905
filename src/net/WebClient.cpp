#include "net/WebClient.h"

#include <strings.h>

#include <algorithm>

#include <curl/curl.h>

#include <array>
#include <atomic>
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
};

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
    curl_easy_getinfo(st.curl, CURLINFO_CONNECT_TIME_T, &connectTime);
    if (connectTime == 0 || dlnow != st.lastDown || ulnow != st.lastUp) {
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
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        throw THttpError("Cannot create an HTTP client");
    }
    curl_slist* headers = nullptr;
    curl_mime* mime = nullptr;
    ScopeExit cleanup{[&] {
        curl_mime_free(mime);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
    }};

    TransferState st;
    st.curl = curl;
    st.readTimeout = F_msReadTimeout;
    st.lastActivity = std::chrono::steady_clock::now();
    char errorText[CURL_ERROR_SIZE] = {};

    const std::string url(req.szUrl);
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
    st.bSameOriginRedirects = F_bSameOriginRedirects;
    if (F_pCookies) {
        curl_easy_setopt(curl, CURLOPT_SHARE, static_cast<CURLSH*>(F_pCookies->NativeHandle()));
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");  // switches the cookie engine on, reads no file
    }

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

    switch (req.kind) {
        case Request::Kind::Get:
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            break;
        case Request::Kind::PostBody:
            if (!F_szContentType.empty()) {
                headers = curl_slist_append(headers, ("Content-Type: " + F_szContentType).c_str());
            }
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, req.szBody.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.szBody.size()));
            break;
        case Request::Kind::PostForm:
            // libcurl writes the multipart Content-Type with its own boundary.
            mime = curl_mime_init(curl);
            for (const RFormPart& part : req.pForm->Parts()) {
                curl_mimepart* p = curl_mime_addpart(mime);
                curl_mime_name(p, part.szName.c_str());
                curl_mime_data(p, part.szData.data(), part.szData.size());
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
