// The transfer of plain http calls reached directly: libcurl, driven by the calling
// thread's event loop.
//
// Qt reads a plain socket unbuffered on its HTTP thread and, inside one chunk or a
// body without length, goes on for as long as the system has bytes, with no signal
// and no way in from outside: a reply that never pauses grew the program by
// gigabytes. Here every piece of the body passes the call's cap as it arrives, so
// reading stops one piece past it. The rest is as Qt does it: the same request
// headers, redirects followed only within the same scheme, host and port (at most 50,
// 301-303 and 305 as GET), gzip and deflate inflated with the same refusal of a
// decompression bomb, and connections not reused across calls.

#include "session/curl_library.h"
#include "session/web_api_exchange.h"

#include <QLocale>
#include <QObject>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <system_error>
#include <vector>

namespace tarvex {

namespace {

// Qt's redirect bound.
constexpr int MAX_REDIRECTS = 50;
// Qt's decompression bomb check: past this much inflated, a reply may not have grown
// more than the ratio over what arrived compressed.
constexpr qint64 BOMB_CHECK_BYTES = 10 * 1024 * 1024;
// For example, 200,000 compressed bytes may not have grown past 10,485,760 bytes, as 40 times
// 200,000 is only 8,000,000. With 300,000 bytes the bound is 12,000,000, so 11,000,000 inflated
// bytes still pass.
constexpr qint64 BOMB_RATIO = 40;

// Other 3xx statuses, such as 300 and 304, are left out: their replies are taken in like ordinary
// ones, body included.
bool is_redirect_status(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 || status == 308;
}

int effective_port(const QUrl& url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

// As Qt sends it: the system's language, then English, then anything.
QByteArray accept_language()
{
    // QLocale gives names such as "de_DE", while the header wants "de-DE". That name yields
    // "de-DE,en,*", and "en_US" yields "en-US,*" without a second English entry.
    const QString name = QLocale::system().name().replace(QLatin1Char('_'), QLatin1Char('-'));
    if (name == QLatin1String("C")) {
        return "en,*";
    }
    if (name.startsWith(QLatin1String("en-"))) {
        return (name + QLatin1String(",*")).toLatin1();
    }
    return (name + QLatin1String(",en,*")).toLatin1();
}

// One transfer on its own libcurl multi handle. libcurl asks for sockets and a timer through
// on_socket() and on_timer(); their Qt signals call drive(), which lets libcurl work and run the
// header, body and progress callbacks. Those callbacks only record what they found and refuse
// further data by returning a failure. Once libcurl reports the transfer over, done() reads the
// record and either starts the next hop or calls finish(). Everything runs on the thread that owns
// context_, so no member is locked.
class PlainHttpExchange final : public WebApiExchange {
public:
    PlainHttpExchange(const WebApiCall& call, const QUrl& url, WebApiExchangeEvents events)
        : url_(url),
          method_(call.method),
          body_to_send_(call.body),
          has_body_(call.has_body),
          accept_(call.accept),
          authorization_(call.authorization),
          events_(std::move(events)),
          limit_(call.max_body_bytes),
          curl_(curl_functions(&load_error_))
    {
        curl_timer_.setSingleShot(true);
        curl_timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&curl_timer_, &QTimer::timeout, &context_, [this] { drive(CURL_SOCKET_TIMEOUT, 0); });
        // The first address counts as asked, so a redirect straight back to it is already seen as
        // a loop.
        asked_.insert(url_);
    }

    // Destroying an unfinished exchange drops the transfer without a finished event. The handles
    // are released in the body, while the members still live, because libcurl may call on_socket()
    // meanwhile and watch() needs watches_ and context_.
    ~PlainHttpExchange() override
    {
        if (!curl_) {
            return;
        }
        // The easy handle leaves the multi handle before either is cleaned up, the order libcurl
        // asks for.
        if (multi_ && easy_ && in_multi_) {
            curl_->multi_remove_handle(multi_, easy_);
        }
        if (easy_) {
            curl_->easy_cleanup(easy_);
        }
        if (multi_) {
            curl_->multi_cleanup(multi_);
        }
        // Freed only after the easy handle, which holds a pointer to this list rather than a copy.
        // A null list is accepted.
        curl_->slist_free_all(request_headers_);
        if (inflating_) {
            inflateEnd(&stream_);
        }
    }

    // Sets the options that hold for every hop, then begins the first. When the set-up fails, the
    // finished event fires before this returns.
    void start() override
    {
        if (!curl_) {
            finish(QStringLiteral("The HTTP transfer could not be set up: %1").arg(load_error_));
            return;
        }
        // The multi handle owns the connection pool. The hops of one call can therefore share a
        // connection, while separate calls cannot.
        multi_ = curl_->multi_init();
        easy_ = curl_->easy_init();
        if (!multi_ || !easy_) {
            finish(QStringLiteral("The HTTP transfer could not be set up"));
            return;
        }
        curl_->multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &PlainHttpExchange::on_socket);
        curl_->multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
        curl_->multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &PlainHttpExchange::on_timer);
        curl_->multi_setopt(multi_, CURLMOPT_TIMERDATA, this);

        // Keeps libcurl from using process-wide signals, which would be unsound when calls run on
        // several threads.
        curl_->easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_->easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http");
        curl_->easy_setopt(easy_, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        // Qt's configuration found no proxy for this address; the environment's is not asked again.
        curl_->easy_setopt(easy_, CURLOPT_PROXY, "");
        // A redirect has to come back to take_redirect(), which checks its origin before anything
        // is sent there. libcurl following it alone would bypass that check.
        curl_->easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
        // Without this libcurl would rewrite a path such as "/a/../b" to "/b" and ask for another
        // address than the one in url_.
        curl_->easy_setopt(easy_, CURLOPT_PATH_AS_IS, 1L);
        // Decoded here, where the bomb check and the cap see every piece.
        curl_->easy_setopt(easy_, CURLOPT_HTTP_CONTENT_DECODING, 0L);
        // Cookies live for the call, across its redirects, as Qt's in one manager.
        curl_->easy_setopt(easy_, CURLOPT_COOKIEFILE, "");
        curl_->easy_setopt(easy_, CURLOPT_USERAGENT, "Mozilla/5.0");
        curl_->easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer_);
        curl_->easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &PlainHttpExchange::on_header);
        curl_->easy_setopt(easy_, CURLOPT_HEADERDATA, this);
        curl_->easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &PlainHttpExchange::on_body);
        curl_->easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        curl_->easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
        curl_->easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &PlainHttpExchange::on_progress);
        curl_->easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
        curl_->easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &PlainHttpExchange::on_connected);
        curl_->easy_setopt(easy_, CURLOPT_PREREQDATA, this);
        begin_hop();
    }

    bool finished() const override { return finished_; }

    // May be called from an event handler, that is, from inside a libcurl callback. libcurl does
    // not allow a handle to be removed there, so in that case only the flag is set.
    void abort() override
    {
        if (finished_) {
            return;
        }
        aborted_ = true;
        if (in_curl_) {
            return;  // the callbacks refuse from now on; drive() ends it
        }
        leave_multi();
        finish(QStringLiteral("Operation canceled"));
    }

    QObject* context() override { return &context_; }

    // Moves the result out, so it can be read once. The argument makes no difference here: each
    // piece of the body was taken in when it arrived, and nothing is left to read.
    WebApiExchangeResult result(bool) override { return std::move(result_); }

private:
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    // One request: the first, or the next after a redirect.
    void begin_hop()
    {
        // libcurl writes here only when it has a text, so an older hop's message would otherwise
        // be reported for this one.
        error_buffer_[0] = '\0';
        status_ = 0;
        reply_headers_.clear();
        headers_done_ = false;
        // Carries the finished hop's upload into the total. If 1,000 bytes went out before a 307
        // and the next hop reports 400, the sent event says 1,400.
        sent_before_ += sent_in_hop_;
        sent_in_hop_ = 0;

        const QByteArray address = url_.toEncoded(QUrl::RemoveFragment);
        curl_->easy_setopt(easy_, CURLOPT_URL, address.constData());
        // The easy handle still points at the old list until CURLOPT_HTTPHEADER is set below. That
        // is harmless because it is outside the multi handle here and nothing uses it in between.
        curl_->slist_free_all(request_headers_);
        request_headers_ = nullptr;
        std::vector<QByteArray> lines;
        // An empty value takes out one that libcurl would add of its own.
        lines.push_back("Accept: " + accept_);
        if (accept_.isEmpty()) {
            lines.back() = "Accept:";
        }
        lines.push_back(has_body_ ? QByteArray("Content-Type: application/json") : QByteArray("Content-Type:"));
        if (!authorization_.isEmpty()) {
            lines.push_back("Authorization: " + authorization_);
        }
        lines.push_back("Accept-Encoding: gzip, deflate");
        lines.push_back("Accept-Language: " + accept_language());
        lines.push_back("Expect:");  // Qt sends a large body at once, never waiting for a go-ahead
        for (const QByteArray& line : lines) {
            request_headers_ = curl_->slist_append(request_headers_, line.constData());
        }
        curl_->easy_setopt(easy_, CURLOPT_HTTPHEADER, request_headers_);
        // The easy handle is reused across hops, so it must first be put back to GET. Otherwise a
        // hop without a body after a POST would still be a POST.
        curl_->easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
        if (has_body_) {
            curl_->easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body_to_send_.size()));
            // libcurl keeps this pointer instead of copying the bytes, so the body has to outlive
            // the transfer; body_to_send_ is a const member for the whole call. The size is set
            // separately because the body need not end at a zero byte.
            curl_->easy_setopt(easy_, CURLOPT_POSTFIELDS, body_to_send_.constData());
        }
        // Null restores the method libcurl derives from the options above and also clears the
        // override of an earlier hop. A "PUT" with a body, for instance, is sent as a POST whose
        // method name is replaced.
        curl_->easy_setopt(easy_, CURLOPT_CUSTOMREQUEST,
                         method_ == (has_body_ ? "POST" : "GET") ? nullptr : method_.constData());
        const CURLMcode added = curl_->multi_add_handle(multi_, easy_);
        if (added != CURLM_OK) {
            finish(QString::fromUtf8(curl_->multi_strerror(added)));
            return;
        }
        in_multi_ = true;
    }

    void leave_multi()
    {
        if (in_multi_) {
            in_multi_ = false;
            curl_->multi_remove_handle(multi_, easy_);
        }
    }

    // The one place where libcurl is given time to work. A late timer or notifier signal, after
    // the end or while no transfer is attached, does nothing.
    void drive(curl_socket_t socket, int mask)
    {
        if (finished_ || !in_multi_) {
            return;
        }
        int running = 0;
        in_curl_ = true;
        curl_->multi_socket_action(multi_, socket, mask, &running);
        in_curl_ = false;
        // Checked before the messages, so a call abandoned in a callback ends as canceled,
        // whatever code libcurl gives for the refused data.
        if (aborted_) {
            leave_multi();
            finish(QStringLiteral("Operation canceled"));
            return;
        }
        int left = 0;
        while (CURLMsg* message = curl_->multi_info_read(multi_, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
                // The result code is passed by value because done() removes the handle, which
                // invalidates the message. The loop must then end: done() may have attached the
                // next hop or finished the call.
                done(message->data.result);
                return;
            }
        }
    }

    // Decides what the end of a transfer means. Our own callbacks end transfers on purpose, for
    // redirects and refusals, and libcurl reports those as write errors; so the recorded causes
    // are looked at first and `code` only when there is none.
    void done(CURLcode code)
    {
        leave_multi();
        if (next_url_.isValid()) {
            url_ = next_url_;
            next_url_ = QUrl();
            // Only 307 and 308 repeat the method and the body. After the others has_body_ is
            // false, so begin_hop() sends neither the body nor its Content-Type.
            if (status_ != 307 && status_ != 308) {
                method_ = "GET";
                has_body_ = false;
            }
            begin_hop();
            return;
        }
        QString error;
        if (decompress_failed_) {
            error = WEB_API_DECOMPRESSION_REFUSED_TEXT;
        } else if (over_pending_) {
            // The inflated body passed the cap but ended before the bomb check's size. It is over
            // the limit all the same, told by the flag and not by an error text.
            over_limit_ = true;
        } else if (over_limit_) {
        } else if (!redirect_error_.isEmpty()) {
            error = redirect_error_;
        } else if (code != CURLE_OK) {
            error = transfer_error_text(code);
            // Reached by a 3xx that is_redirect_status() leaves out, or one whose headers broke
            // off before take_redirect() could run.
            if (status_ >= 300 && status_ < 400) {
                error = web_api_redirect_not_followed(status_, error);
            }
        }
        // Coming back to an asked address is allowed, since a cookie set on the way can change the
        // answer. Only when the call then fails does the loop become the reported cause.
        if (looped_ && !error.isEmpty()) {
            error = WEB_API_LOOP_TEXT;
        }
        finish(error);
    }

    QString transfer_error_text(CURLcode code) const
    {
        switch (code) {
        case CURLE_COULDNT_CONNECT: {
            long os_error = 0;
            curl_->easy_getinfo(easy_, CURLINFO_OS_ERRNO, &os_error);
            if (os_error == ECONNREFUSED) {
                return QStringLiteral("Connection refused");
            }
            if (os_error != 0) {
                return QString::fromStdString(std::system_category().message(int(os_error)));
            }
            break;
        }
        case CURLE_COULDNT_RESOLVE_HOST:
            return QStringLiteral("Host %1 not found").arg(url_.host());
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return QStringLiteral("Connection closed");
        default:
            break;
        }
        // The buffer's text is more specific than the general one for the code, but libcurl may
        // leave it empty.
        const QString detail = QString::fromUtf8(error_buffer_).trimmed();
        return detail.isEmpty() ? QString::fromUtf8(curl_->easy_strerror(code)) : detail;
    }

    // The result is complete before the event fires, since the listener may call result() from
    // inside it. Callers do nothing more after this.
    void finish(const QString& error)
    {
        finished_ = true;
        curl_timer_.stop();
        result_.status = status_;
        result_.content_type = content_type_;
        result_.over_limit = over_limit_;
        result_.error = error;
        result_.body = over_limit_ ? QByteArray() : std::move(body_);
        events_.finished();
    }

    // The name must be given in lower case, as take_header_line() stores it. Of repeated headers
    // the first one counts; a missing one gives an empty value.
    QByteArray header(const QByteArray& lower_name) const
    {
        for (const auto& [name, value] : reply_headers_) {
            if (name == lower_name) {
                return value;
            }
        }
        return QByteArray();
    }

    bool take_header_line(QByteArray line)
    {
        while (line.endsWith('\n') || line.endsWith('\r')) {
            line.chop(1);
        }
        if (headers_done_) {
            return true;  // trailers of a chunked body
        }
        if (line.startsWith("HTTP/")) {
            // "HTTP/1.1 404 Not Found" gives 404; a line without a number gives 0. Clearing the
            // headers drops those of an interim reply such as 100, which comes before the real
            // one.
            status_ = line.split(' ').value(1).toInt();
            reply_headers_.clear();
            return true;
        }
        if (line.isEmpty()) {
            return (status_ >= 100 && status_ < 200) || headers_complete();  // an interim reply goes on
        }
        // A line that begins with a blank continues the value of the header before it, joined with
        // one space.
        if ((line.startsWith(' ') || line.startsWith('\t')) && !reply_headers_.empty()) {
            reply_headers_.back().second += ' ' + line.trimmed();
            return true;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) {
            reply_headers_.emplace_back(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        return true;
    }

    // False ends the request (a redirect is then followed).
    bool headers_complete()
    {
        headers_done_ = true;
        events_.alive();
        content_type_ = header("content-type");
        if (is_redirect_status(status_)) {
            take_redirect();
            return false;
        }
        bool known = false;
        const qint64 declared = header("content-length").toLongLong(&known);
        // A body of exactly the limit passes: with 8,388,608 allowed, a declared 8,388,609 is
        // refused. A missing or unreadable length skips this test and leaves the cap to keep().
        if (limit_ >= 0 && known && declared > limit_) {
            over_limit_ = true;
            return false;
        }
        const QByteArray encoding = header("content-encoding").trimmed().toLower();
        if (encoding == "gzip" || encoding == "x-gzip" || encoding == "deflate") {
            // Either wrapping, as Qt takes either under either name.
            if (inflateInit2(&stream_, MAX_WBITS + 32) != Z_OK) {
                decompress_failed_ = true;
                return false;
            }
            // Set only after zlib is initialised, as the destructor calls inflateEnd() on its
            // word. Redirect replies return earlier, so this happens at most once per exchange.
            inflating_ = true;
        }
        return true;
    }

    // Leaves either next_url_ or redirect_error_ set for done(). The next request cannot start
    // here, because this runs inside a libcurl callback.
    void take_redirect()
    {
        const QByteArray location = header("location");
        QUrl target = QUrl::fromEncoded(location);
        if (location.isEmpty() || !target.isValid()) {
            redirect_error_ = web_api_redirect_not_followed(status_, QStringLiteral("no valid address to go to"));
            return;
        }
        // Fifty redirects are followed; the fifty-first is refused.
        if (redirects_left_ <= 0) {
            redirect_error_ = WEB_API_LOOP_TEXT;
            return;
        }
        // Resolved before the origin check, because a relative address such as "//other/x" can
        // still name another host.
        if (target.isRelative()) {
            target = url_.resolved(target);
        }
        if (target.scheme() != QLatin1String("http") && target.scheme() != QLatin1String("https")) {
            redirect_error_ =
                web_api_redirect_not_followed(status_, QStringLiteral("the address to go to is not http or https"));
            return;
        }
        if (target.host() != url_.host() || target.scheme() != url_.scheme()
            || effective_port(target) != effective_port(url_)) {
            redirect_error_ = WEB_API_OTHER_ORIGIN_TEXT;
            return;
        }
        --redirects_left_;
        // A redirect back to an address already asked is a loop, whatever comes of it.
        if (asked_.contains(target)) {
            looped_ = true;
        }
        asked_.insert(target);
        next_url_ = target;
    }

    // Takes one piece of the body as it came over the wire. A false return makes libcurl end the
    // transfer.
    bool take_body(const char* data, qint64 size)
    {
        if (aborted_) {
            return false;
        }
        // Counts compressed bytes, and does so before inflating, so that the ratio check below
        // includes this piece.
        received_ += size;
        events_.received(size);
        if (!inflating_) {
            return keep(data, size, false);
        }
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        stream_.avail_in = uInt(size);
        char out[16 * 1024];
        while (!stream_ended_) {
            stream_.next_out = reinterpret_cast<Bytef*>(out);
            stream_.avail_out = sizeof out;
            const int status = inflate(&stream_, Z_NO_FLUSH);
            const qint64 produced = qint64(sizeof out - stream_.avail_out);
            inflated_ += produced;
            if (status == Z_STREAM_END) {
                stream_ended_ = true;  // anything after it is left alone
            } else if (status != Z_OK && !(status == Z_BUF_ERROR && produced == 0)) {
                decompress_failed_ = true;
                return false;
            }
            // Tested after each 16 KiB of output and before keep(), so a bomb is stopped inside a
            // single piece and is reported as a bomb even when the cap was passed too.
            if (inflated_ > BOMB_CHECK_BYTES && inflated_ > BOMB_RATIO * received_) {
                decompress_failed_ = true;
                return false;
            }
            if (!keep(out, produced, true)) {
                return false;
            }
            if (stream_.avail_out != 0) {
                break;  // all input taken, no output held back
            }
        }
        return true;
    }

    // Appends within the limit. Past it a plain body ends at once; an inflated one is
    // still counted (and dropped) up to the bomb check's size, so a bomb is told as one.
    bool keep(const char* data, qint64 size, bool inflated)
    {
        // With a limit of 100 and 90 bytes held, 10 more are kept and 11 are refused. Nothing of
        // the piece that would pass the limit is appended.
        if (!over_pending_ && limit_ >= 0 && body_.size() + size > limit_) {
            if (!inflated) {
                over_limit_ = true;
                return false;
            }
            over_pending_ = true;
            body_.clear();
            body_.squeeze();
        }
        if (over_pending_) {
            if (inflated_ > BOMB_CHECK_BYTES) {
                over_limit_ = true;
                return false;
            }
            return true;
        }
        body_.append(data, size);
        return true;
    }

    // Returning fewer bytes than were given makes libcurl end the transfer; 0 serves as the
    // refusal.
    static size_t on_header(char* buffer, size_t size, size_t count, void* self)
    {
        auto* exchange = static_cast<PlainHttpExchange*>(self);
        const size_t bytes = size * count;
        if (exchange->aborted_) {
            return 0;
        }
        return exchange->take_header_line(QByteArray(buffer, qsizetype(bytes))) ? bytes : 0;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* self)
    {
        const size_t bytes = size * count;
        return static_cast<PlainHttpExchange*>(self)->take_body(data, qint64(bytes)) ? bytes : CURL_WRITEFUNC_ERROR;
    }

    static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent)
    {
        auto* exchange = static_cast<PlainHttpExchange*>(self);
        if (exchange->aborted_) {
            return 1;
        }
        // libcurl calls this repeatedly, also when nothing has moved. Reporting only growth keeps
        // an idle upload from looking alive.
        if (sent > exchange->sent_in_hop_) {
            exchange->sent_in_hop_ = sent;
            exchange->events_.sent(exchange->sent_before_ + sent);
        }
        return 0;
    }

    static int on_connected(void* self, char*, char*, int, int)
    {
        static_cast<PlainHttpExchange*>(self)->events_.alive();
        return CURL_PREREQFUNC_OK;
    }

    static int on_socket(CURL*, curl_socket_t socket, int what, void* self, void*)
    {
        static_cast<PlainHttpExchange*>(self)->watch(socket, what);
        return 0;
    }

    // libcurl replaces its one time-out with each call, and a negative value cancels it. Zero
    // fires on the next turn of the event loop, not from inside this callback. The cap of 24
    // hours, 86,400,000 ms, fits an int.
    static int on_timer(CURLM*, long timeout_ms, void* self)
    {
        QTimer& timer = static_cast<PlainHttpExchange*>(self)->curl_timer_;
        if (timeout_ms < 0) {
            timer.stop();
        } else {
            timer.start(int(std::min<long>(timeout_ms, 24L * 3600 * 1000)));
        }
        return 0;
    }

    void watch(curl_socket_t socket, int what)
    {
        if (what == CURL_POLL_REMOVE) {
            // Kept (disabled) until the exchange goes: this may run inside one of their signals.
            const auto found = watches_.find(socket);
            if (found != watches_.end()) {
                found->second.read->setEnabled(false);
                found->second.write->setEnabled(false);
                watches_.erase(found);
            }
            return;
        }
        // Creates an empty entry for a new socket. Entries are erased on removal, so a socket
        // number the system hands out again gets fresh notifiers.
        Watch& w = watches_[socket];
        if (!w.read) {
            w.read = new QSocketNotifier(qintptr(socket), QSocketNotifier::Read, &context_);
            w.write = new QSocketNotifier(qintptr(socket), QSocketNotifier::Write, &context_);
            QObject::connect(w.read, &QSocketNotifier::activated, &context_,
                             [this, socket] { drive(socket, CURL_CSELECT_IN); });
            QObject::connect(w.write, &QSocketNotifier::activated, &context_,
                             [this, socket] { drive(socket, CURL_CSELECT_OUT); });
        }
        // CURL_POLL_INOUT holds both bits, so both notifiers can be on. New notifiers start
        // enabled, which is why each is set either way.
        w.read->setEnabled((what & CURL_POLL_IN) != 0);
        w.write->setEnabled((what & CURL_POLL_OUT) != 0);
    }

    QUrl url_;
    QByteArray method_;
    const QByteArray body_to_send_;
    bool has_body_;
    const QByteArray accept_;
    const QByteArray authorization_;
    WebApiExchangeEvents events_;
    const qint64 limit_;
    // Must stay declared before curl_, whose initialiser writes the load error into it.
    QString load_error_;
    const CurlFunctions* curl_;  // null when libcurl could not be loaded: start() says so

    QObject context_;  // the notifiers' and the timer's owner; destroyed last of what uses `this`
    QTimer curl_timer_{&context_};
    std::map<curl_socket_t, Watch> watches_;
    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    curl_slist* request_headers_ = nullptr;
    char error_buffer_[CURL_ERROR_SIZE] = {};
    bool in_multi_ = false;
    bool in_curl_ = false;
    bool aborted_ = false;
    bool finished_ = false;

    qint64 sent_before_ = 0;
    qint64 sent_in_hop_ = 0;
    int redirects_left_ = MAX_REDIRECTS;
    QSet<QUrl> asked_;
    bool looped_ = false;
    // Valid only between a redirect's headers and the start of its hop; done() takes it as the
    // order to go on.
    QUrl next_url_;
    QString redirect_error_;

    int status_ = 0;
    std::vector<std::pair<QByteArray, QByteArray>> reply_headers_;
    bool headers_done_ = false;
    QByteArray content_type_;
    QByteArray body_;
    qint64 received_ = 0;
    bool over_limit_ = false;
    // An inflated body has passed the cap, and its output is now counted but not kept.
    bool over_pending_ = false;
    z_stream stream_ = {};
    bool inflating_ = false;
    bool stream_ended_ = false;
    bool decompress_failed_ = false;
    qint64 inflated_ = 0;

    WebApiExchangeResult result_;
};

}  // namespace

std::unique_ptr<WebApiExchange> make_plain_http_web_api_exchange(const WebApiCall& call, const QUrl& url,
                                                                 WebApiExchangeEvents events)
{
    return std::make_unique<PlainHttpExchange>(call, url, std::move(events));
}

}  // namespace tarvex
