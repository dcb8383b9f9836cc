// The server's secrets: drawn from the system's random source, kept as
// their SHA-256 digests (OpenSSL's libcrypto), and derived with HMAC-SHA-256
// from the server's own secret. A seat's token and a link's invitation are
// shown to their device once, and the store, its backups and its logs hold
// nothing that would open a seat.
#ifndef MEMORIA_WEB_STORE_DIGEST_H
#define MEMORIA_WEB_STORE_DIGEST_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "failure.h"

// Bytes from the system's random source (getrandom(2)).
result<success> random_bytes(unsigned char *out, std::size_t size);

// A game's ID, a seat's token or an invitation: 128 bits.
inline constexpr std::size_t secret_bytes = 16;

// A random secret of `bytes` bytes in lower-case hexadecimal.
result<std::string> new_secret(std::size_t bytes = secret_bytes);

// The digest of a secret, in lower-case hexadecimal; empty for an empty
// secret (a seat not taken, an invitation spent).
std::string secret_digest(const std::string &secret);

// HMAC-SHA-256 of the text under the key, in lower-case hexadecimal; empty
// when it cannot be made (which matches nothing).
std::string keyed_digest(const std::string &key, const std::string &text);

// Whether a secret is the one whose digest is kept, in a time that does not
// tell how much of the two matched.
bool matches_digest(const std::string &secret, const std::string &digest);

#endif
