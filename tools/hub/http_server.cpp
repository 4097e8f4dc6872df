// SPDX-License-Identifier: MIT
// The hub's HTTP server: one session per connection, each on a strand of the I/O context. A
// session reads a head within its time limit, asks the handler about it, reserves its body's
// memory from the budget, reads the body within its time limit, and hands the request to a
// worker; the answer is written back on the session's strand. A refused request is answered at
// once and its connection closed after a short lingering read, so that the refusal arrives.
#include "http_server.h"

#include <atomic>
#include <csignal>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#if TOLVEX_HUB_TLS
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/detect_ssl.hpp>
#include <boost/beast/ssl.hpp>
#endif

#include <nlohmann/json.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using beast::error_code;

HttpResponse http_error_response(http::status status, const char* code, const std::string& message) {
  HttpResponse res{status, 11};
  res.set(http::field::content_type, "application/json; charset=utf-8");
  res.body() = nlohmann::json{{"erro", code}, {"mensagem", message}}.dump(-1, ' ', false,
                                                                          nlohmann::json::error_handler_t::replace);
  return res;
}

struct HttpServer::State : std::enable_shared_from_this<HttpServer::State> {
  State(HttpHandler& h, const HttpLimits& l, int workers)
      : handler(h),
        limits(l),
        pool(static_cast<size_t>(workers)),
        ioc(std::make_unique<asio::io_context>()),
        acceptor(std::make_unique<tcp::acceptor>(*ioc)) {}

  HttpHandler& handler;
  const HttpLimits limits;
  asio::thread_pool pool;
  // Reset by the server's end, before the rest: the handlers they hold own sessions, and the
  // sessions this state.
  std::unique_ptr<asio::io_context> ioc;
  std::unique_ptr<tcp::acceptor> acceptor;
#if TOLVEX_HUB_TLS
  std::unique_ptr<asio::ssl::context> tls;
#endif

  std::mutex mu;
  std::map<std::string, size_t> by_address;
  size_t open = 0;
  std::atomic<uint64_t> bodies{0};

  // A connection counted against its address and the total, or refused.
  bool admit(const std::string& peer) {
    std::lock_guard<std::mutex> lock(mu);
    size_t& n = by_address[peer];
    if (n >= limits.per_address || open >= limits.connections) {
      if (n == 0) by_address.erase(peer);
      return false;
    }
    ++n;
    ++open;
    return true;
  }
  void leave(const std::string& peer) {
    std::lock_guard<std::mutex> lock(mu);
    auto it = by_address.find(peer);
    if (it != by_address.end() && --it->second == 0) by_address.erase(it);
    --open;
  }
  // `n` bytes of the body budget, or false when they are not free.
  bool reserve(uint64_t n) {
    uint64_t now = bodies.load();
    do {
      if (n > limits.body_budget - now) return false;
    } while (!bodies.compare_exchange_weak(now, now + n));
    return true;
  }
  void release(uint64_t n) { bodies -= n; }

  void accept();
};

namespace {

std::string peer_of(const tcp::socket& s) {
  error_code ec;
  const tcp::endpoint ep = s.remote_endpoint(ec);
  if (ec) return std::string();
  asio::ip::address a = ep.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  return a.to_string();
}

// One open connection, counted against its address until the last of its sessions ends.
struct Admission {
  Admission(std::shared_ptr<HttpServer::State> s, std::string p) : state(std::move(s)), peer(std::move(p)) {}
  ~Admission() { state->leave(peer); }
  std::shared_ptr<HttpServer::State> state;
  const std::string peer;
};

template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
 public:
  // `wants_tls`: the connection came in plain to a TLS server; its one request is answered 426.
  Session(std::shared_ptr<Admission> admission, Stream stream, beast::flat_buffer buffer, bool wants_tls)
      : admission_(std::move(admission)),
        state_(*admission_->state),
        stream_(std::move(stream)),
        buffer_(std::move(buffer)),
        wants_tls_(wants_tls) {}
  ~Session() {
    if (reserved_) state_.release(reserved_);
  }

  void read_head() {
    parser_.emplace();
    parser_->header_limit(state_.limits.head_bytes);
    // The declared length is weighed by on_head; the body's own limit is set there.
    parser_->body_limit(UINT64_MAX);
    lowest().expires_after(std::chrono::seconds(state_.limits.head_seconds));
    http::async_read_header(stream_, buffer_, *parser_,
                            beast::bind_front_handler(&Session::on_head, this->shared_from_this()));
  }

 private:
  beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

  void on_head(error_code ec, size_t) {
    if (ec == http::error::header_limit)
      return refuse(http::status::request_header_fields_too_large, "cabecalho_grande",
                    "Cabeçalho da requisição grande demais");
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::connection_reset ||
        ec == asio::error::eof || ec == asio::error::operation_aborted)
      return close();
    if (ec) return refuse(http::status::bad_request, "requisicao_invalida", "Requisição HTTP inválida");
    const HttpRequest& head = parser_->get();
    if (wants_tls_) {
      HttpResponse res =
          http_error_response(http::status::upgrade_required, "https_exigido", "Este hub atende apenas por HTTPS");
      res.set(http::field::upgrade, "TLS/1.2, HTTP/1.1");
      return answer_and_close(std::move(res));
    }
    if (head.target().size() > state_.limits.target_bytes)
      return refuse(http::status::uri_too_long, "caminho_grande", "Caminho da requisição grande demais");
    if (static_cast<size_t>(std::distance(head.begin(), head.end())) > state_.limits.header_count)
      return refuse(http::status::request_header_fields_too_large, "cabecalho_grande",
                    "Campos de cabeçalho demais na requisição");

    HeadVerdict verdict = state_.handler.head(head, admission_->peer);
    if (verdict.answer) return answer_and_close(std::move(*verdict.answer));
    const boost::optional<uint64_t> declared = parser_->content_length();
    if (declared && *declared > verdict.body_limit)
      return refuse(
          http::status::payload_too_large, "corpo_grande",
          "Corpo da requisição maior que o limite deste comando (" + std::to_string(verdict.body_limit) + " bytes)");
    const uint64_t need = declared ? *declared : parser_->chunked() ? verdict.body_limit : 0;
    if (need && !state_.reserve(need))
      return refuse(http::status::service_unavailable, "ocupado",
                    "Hub ocupado: memória para corpos de requisição esgotada; tente de novo");
    reserved_ = need;
    parser_->body_limit(verdict.body_limit);
    if (declared) parser_->get().body().reserve(static_cast<size_t>(*declared));
    body_seconds_ = state_.limits.body_seconds + static_cast<int>(need / state_.limits.body_min_rate);
    if (beast::iequals(head[http::field::expect], "100-continue")) {
      auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
      lowest().expires_after(std::chrono::seconds(state_.limits.write_seconds));
      return http::async_write(stream_, *cont, [self = this->shared_from_this(), cont](error_code e, size_t) {
        if (e) return self->close();
        self->read_body();
      });
    }
    read_body();
  }

  void read_body() {
    lowest().expires_after(std::chrono::seconds(body_seconds_));
    http::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&Session::on_body, this->shared_from_this()));
  }

  void on_body(error_code ec, size_t) {
    if (ec == http::error::body_limit)
      return refuse(http::status::payload_too_large, "corpo_grande",
                    "Corpo da requisição maior que o limite deste comando");
    if (ec) return close();
    lowest().expires_never();
    // The worker serves it; the answer comes back to this session's strand.
    asio::post(state_.pool, [self = this->shared_from_this(), arrival = std::chrono::steady_clock::now()] {
      auto res = std::make_shared<HttpResponse>(
          self->state_.handler.serve(self->parser_->get(), self->admission_->peer, arrival));
      asio::post(self->lowest().get_executor(), [self, res] { self->write(res); });
    });
  }

  void write(const std::shared_ptr<HttpResponse>& res) {
    const bool keep = parser_->get().keep_alive();
    parser_.reset();  // the request's body is let go before the answer travels
    state_.release(reserved_);
    reserved_ = 0;
    res->keep_alive(keep);
    res->prepare_payload();
    lowest().expires_after(std::chrono::seconds(state_.limits.write_seconds));
    http::async_write(stream_, *res, [self = this->shared_from_this(), res, keep](error_code ec, size_t) {
      if (ec) return self->close();
      if (keep) return self->read_head();
      self->linger();
    });
  }

  void refuse(http::status status, const char* code, const std::string& message) {
    answer_and_close(http_error_response(status, code, message));
  }

  // The answer, then the end of the connection: the rest of the request is never read.
  void answer_and_close(HttpResponse res) {
    auto r = std::make_shared<HttpResponse>(std::move(res));
    r->keep_alive(false);
    r->prepare_payload();
    lowest().expires_after(std::chrono::seconds(state_.limits.write_seconds));
    http::async_write(stream_, *r, [self = this->shared_from_this(), r](error_code ec, size_t) {
      if (ec) return self->close();
      self->linger();
    });
  }

  // Half-closes, then reads and drops what the client still sends for a moment: closing a socket
  // with unread data would reset the connection, and the client could lose the answer.
  void linger() {
    error_code ignored;
    lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
    lowest().expires_after(std::chrono::seconds(2));
    drop_some(0);
  }
  void drop_some(size_t dropped) {
    if (dropped > (size_t{1} << 20)) return close();
    lowest().async_read_some(asio::buffer(drop_), [self = this->shared_from_this(), dropped](error_code ec, size_t n) {
      if (ec) return self->close();
      self->drop_some(dropped + n);
    });
  }

  void close() {
    error_code ignored;
    lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
    lowest().close();
  }

  std::shared_ptr<Admission> admission_;
  HttpServer::State& state_;
  Stream stream_;
  beast::flat_buffer buffer_;
  const bool wants_tls_;
  std::optional<http::request_parser<http::string_body>> parser_;
  uint64_t reserved_ = 0;
  int body_seconds_ = 0;
  char drop_[4096];
};

#if TOLVEX_HUB_TLS
// A connection to the TLS server: its first bytes tell a TLS handshake from a plain request.
class Detector : public std::enable_shared_from_this<Detector> {
 public:
  Detector(std::shared_ptr<Admission> a, beast::tcp_stream s, asio::ssl::context& ctx)
      : admission_(std::move(a)),
        stream_(std::move(s)),
        ctx_(ctx),
        buffer_(admission_->state->limits.head_bytes + 16384) {}
  void start() {
    stream_.expires_after(std::chrono::seconds(admission_->state->limits.head_seconds));
    beast::async_detect_ssl(stream_, buffer_, beast::bind_front_handler(&Detector::on_detect, shared_from_this()));
  }

 private:
  using TlsStream = beast::ssl_stream<beast::tcp_stream>;
  void on_detect(error_code ec, bool tls) {
    if (ec) return;
    if (!tls) {
      std::make_shared<Session<beast::tcp_stream>>(admission_, std::move(stream_), std::move(buffer_), true)
          ->read_head();
      return;
    }
    auto s = std::make_shared<TlsStream>(std::move(stream_), ctx_);
    s->async_handshake(
        asio::ssl::stream_base::server, buffer_.data(), [self = shared_from_this(), s](error_code e, size_t used) {
          if (e) return;
          self->buffer_.consume(used);
          std::make_shared<Session<TlsStream>>(self->admission_, std::move(*s), std::move(self->buffer_), false)
              ->read_head();
        });
  }
  std::shared_ptr<Admission> admission_;
  beast::tcp_stream stream_;
  asio::ssl::context& ctx_;
  beast::flat_buffer buffer_;
};
#endif

}  // namespace

void HttpServer::State::accept() {
  acceptor->async_accept(asio::make_strand(*ioc), [self = shared_from_this()](error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !self->acceptor->is_open()) return;
    if (!ec) {
      const std::string peer = peer_of(socket);
      if (self->admit(peer)) {
        auto admission = std::make_shared<Admission>(self, peer);
        beast::tcp_stream stream(std::move(socket));
#if TOLVEX_HUB_TLS
        if (self->tls)
          std::make_shared<Detector>(admission, std::move(stream), *self->tls)->start();
        else
#endif
          std::make_shared<Session<beast::tcp_stream>>(admission, std::move(stream),
                                                       beast::flat_buffer(self->limits.head_bytes + 16384), false)
              ->read_head();
      } else {
        error_code ignored;
        socket.close(ignored);
      }
    } else {
      // Out of descriptors or memory: the waiting connection stays in the backlog, and accepting
      // again at once would spin. A moment later some connection may have ended.
      auto pause = std::make_shared<asio::steady_timer>(*self->ioc, std::chrono::milliseconds(100));
      pause->async_wait([self, pause](error_code) { self->accept(); });
      return;
    }
    self->accept();
  });
}

HttpServer::HttpServer(HttpHandler& handler, const HttpLimits& limits, int workers)
    : state_(std::make_shared<State>(handler, limits, workers)) {}

HttpServer::~HttpServer() {
  state_->pool.join();
  state_->acceptor.reset();
  state_->ioc.reset();
}

std::string HttpServer::use_tls(const std::string& certificate, const std::string& key) {
#if TOLVEX_HUB_TLS
  try {
    auto ctx = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    ctx->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                     asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1 |
                     asio::ssl::context::single_dh_use);
    ctx->use_certificate_chain_file(certificate);
    ctx->use_private_key_file(key, asio::ssl::context::pem);
    state_->tls = std::move(ctx);
  } catch (const boost::system::system_error& e) {
    return e.code().message();
  }
  return std::string();
#else
  (void)certificate;
  (void)key;
  return "TLS indisponível nesta versão";
#endif
}

int HttpServer::listen(const std::string& address, int port, std::string* error) {
  error_code ec;
  tcp::resolver resolver(*state_->ioc);
  const auto found =
      resolver.resolve(address, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec || found.empty()) {
    *error = ec ? ec.message() : "endereço não encontrado";
    return -1;
  }
  const tcp::endpoint ep = found.begin()->endpoint();
  tcp::acceptor& a = *state_->acceptor;
  a.open(ep.protocol(), ec);
#ifndef _WIN32
  // A restarted hub takes its port back at once (on Windows the option would let another take it).
  if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
#endif
  if (!ec) a.bind(ep, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    *error = ec.message();
    return -1;
  }
  return a.local_endpoint().port();
}

void HttpServer::run(int io_threads) {
  asio::signal_set signals(*state_->ioc, SIGINT, SIGTERM);
  signals.async_wait([this](error_code ec, int) {
    if (!ec) stop();
  });
  state_->accept();
  std::vector<std::thread> more;
  for (int i = 1; i < io_threads; ++i) more.emplace_back([this] { state_->ioc->run(); });
  state_->ioc->run();
  for (std::thread& t : more) t.join();
}

void HttpServer::stop() {
  asio::io_context& ioc = *state_->ioc;
  asio::post(ioc, [&ioc, s = state_.get()] {
    error_code ignored;
    s->acceptor->close(ignored);
    ioc.stop();
  });
}
