/*
 * Runs one blocking libcurl transfer for each call. fetch_text and fetch_file each fill a Sink
 * with a byte limit and a target and pass it to fetch. While curl runs, on_data stores the chunks
 * there and notes why it stopped; afterwards fetch turns those notes, curl's result and the HTTP
 * status into an UpdateError.
 */
#include "update/download.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "update/manifest.h"

namespace orb::update {

namespace {

// Shared by fetch and on_data for one transfer. The callers set either text or file. The two flags
// tell apart reasons for stopping that curl reports with one and the same write error.
struct Sink {
    std::uint64_t limit = 0;
    std::uint64_t received = 0;
    bool over = false;
    std::string* text = nullptr;
    std::FILE* file = nullptr;
    bool write_failed = false;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    size_t n = size * count;
    // Tested before storing, so the target never holds more than the limit. With a limit of 100
    // and 90 received, a chunk of 20 is dropped whole, while one of 10 still fits.
    if (sink->received + n > sink->limit) {
        sink->over = true;
        return 0;  // stops the transfer
    }
    sink->received += n;
    if (sink->text) sink->text->append(data, n);
    if (sink->file && std::fwrite(data, 1, n, sink->file) != n) {
        sink->write_failed = true;
        return 0;
    }
    return n;
}

void fetch(const std::string& url, const FetchOptions& options, Sink& sink) {
    static std::once_flag once;
    // libcurl's global set-up has to come before the first handle, and call_once keeps threads
    // that fetch at the same time from running it twice.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (!is_https_url(url)) throw UpdateError("Refusing a non-https address: " + url);

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw UpdateError("The download could not be started.");
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    // The check above sees only the first address; this option holds each redirect to https as
    // well.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    // Keeps libcurl from using signals for its time-outs, which would disturb a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_s);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, options.total_timeout_s);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.stall_timeout_s);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
    // Stops a transfer whose announced length is too large before the body arrives. When no length
    // is announced, the count in on_data takes over.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.limit));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "orbelune-design-updater");

    CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // The flags come first because a transfer stopped by on_data ends as a write error, which the
    // general case below would report as a server out of reach.
    if (sink.over || rc == CURLE_FILESIZE_EXCEEDED)
        throw UpdateError("The update server sent more than the expected " + std::to_string(sink.limit) + " bytes.");
    if (sink.write_failed) throw UpdateError("The download could not be written to disk.");
    if (rc == CURLE_OPERATION_TIMEDOUT) throw UpdateError("The update server did not answer in time (" + url + ").");
    if (rc == CURLE_PARTIAL_FILE || rc == CURLE_RECV_ERROR)
        throw UpdateError("The download was interrupted: " + std::string(*error ? error : curl_easy_strerror(rc)));
    if (rc == CURLE_UNSUPPORTED_PROTOCOL) throw UpdateError("The update server redirected to an address that is not https.");
    if (rc != CURLE_OK)
        throw UpdateError("The update server could not be reached: " + std::string(*error ? error : curl_easy_strerror(rc)));
    // An HTTP error is a success to curl with these options, so a 404 page arrives as a body and
    // is only told apart here.
    if (status != 200) throw UpdateError("The update server answered HTTP " + std::to_string(status) + " for " + url + ".");
}

}  // namespace

std::string fetch_text(const std::string& url, const FetchOptions& options, std::uint64_t max_bytes) {
    std::string body;
    Sink sink;
    sink.limit = max_bytes;
    sink.text = &body;
    fetch(url, options, sink);
    return body;
}

// A failed fetch leaves dest behind with whatever had arrived, so the file counts only when this
// returns normally.
void fetch_file(const std::string& url, const FetchOptions& options, std::uint64_t size, const std::filesystem::path& dest) {
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(dest.c_str(), "wb"), std::fclose);
    if (!file) throw UpdateError("The download could not be written to disk: " + dest.string());
    Sink sink;
    sink.limit = size;
    sink.file = file.get();
    fetch(url, options, sink);
    // fwrite may only have filled the buffer; flushing makes a full disk show up here instead of
    // in the unchecked fclose.
    if (std::fflush(file.get()) != 0) throw UpdateError("The download could not be written to disk.");
    if (sink.received != size)
        throw UpdateError("The download ended early: " + std::to_string(sink.received) + " of " + std::to_string(size) +
                          " bytes arrived.");
}

}  // namespace orb::update
