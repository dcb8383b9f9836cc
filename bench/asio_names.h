// The short names the load bench writes Asio and Beast by.
#ifndef MEMORIA_BENCH_ASIO_NAMES_H
#define MEMORIA_BENCH_ASIO_NAMES_H

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

#endif
