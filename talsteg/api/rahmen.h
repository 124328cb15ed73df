// The socket-free half of the HTTP server: how a request head is read and judged before a
// handler runs. The parser's limits, the reply to a head the parser refused, the framing
// rules the parser leaves to its user (one Host, no transfer coding but chunked), the request
// the handlers see and the router's decision (exact path, redirect to the clean path, 404).
// The server (server.cpp) and the framing fuzz target use the same functions. Stateless, so
// any thread may call them.
#pragma once

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>

#include <cstddef>
#include <string>
#include <string_view>

#include "talsteg/api/anfrage.h"
#include "talsteg/api/server.h"

namespace talsteg {

// The parser of one request: the head is read whole, the body only as far as a handler asks.
using AnfrageParser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;
using AnfrageKopf = boost::beast::http::request_header<>;

// A reply the server writes itself, without a handler.
struct Vorab {
  int status = 0;  // 0: run the handler
  std::string art;
  std::string koerper;
  std::string ort;  // Location of a redirect
};

// Sets the parser's limits: at most `kopfGrenze` bytes of head, no limit of its own on the body
// (each handler reads only what it asks for).
void richteEin(AnfrageParser& parser, std::size_t kopfGrenze);

// The reply to a head the parser refused: 431 over the head limit, 400 for a malformed head,
// 0 when the connection just ends (the peer went away, the deadline passed).
int kopfFehlerStatus(const boost::beast::error_code& ec);

// What the parser lets through and the server does not take: more than one Host field (400);
// a Transfer-Encoding other than exactly "chunked": 400 when the list is malformed or names
// "chunked" anywhere but once at its end, else 501 (a coding this server does not implement).
// Such a request is answered and its connection closed, so bytes of an unframed body never run
// as a request of their own. Status 0 when the head is fine.
Vorab pruefeRahmen(const AnfrageKopf& kopf);

// The request as handlers see it: method and header fields (the body reader is the server's).
Anfrage anfrageAus(const AnfrageKopf& kopf);

// Routes the request target: a target the server cannot read gets 400, a path that is not
// clean a redirect to the clean one (query kept), an unknown path 404. Otherwise `handler`
// points at the route's handler, the request gets its path and query, and the status is 0.
Vorab leite(const Router& router, Anfrage& anfrage, std::string_view ziel, const Handler*& handler);

// Text made safe inside HTML text and attribute values (& < > " ').
std::string htmlMaskiert(std::string_view text);

}  // namespace talsteg
