// Secrets are kept as their SHA-256 digests (OpenSSL's libcrypto): a seat's
// token and a link's invitation are shown to their device once, and the
// store, its backups and its logs hold nothing that would open a seat.
#ifndef MEMORIA_WEB_STORE_DIGEST_H
#define MEMORIA_WEB_STORE_DIGEST_H

#include <string>

// The digest of a secret, in lower-case hexadecimal; empty for an empty
// secret (a seat not taken, an invitation spent).
std::string secret_digest(const std::string &secret);

// Whether a secret is the one whose digest is kept, in a time that does not
// tell how much of the two matched.
bool matches_digest(const std::string &secret, const std::string &digest);

#endif
