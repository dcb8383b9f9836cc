/*
 * Draws random bytes from getrandom and turns them into hex secrets, SHA-256 digests and
 * HMAC-SHA-256 values. matches_digest checks a secret by digesting it with secret_digest.
 */
#include "digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>

#include <cerrno>
#include <vector>

#include "text.h"

result<success> random_bytes(unsigned char *out, std::size_t size)
{
	while (size > 0) {
		// getrandom may return fewer bytes than asked; the loop goes on from where it stopped and
		// retries after EINTR.
		const ssize_t got = getrandom(out, size, 0);
		if (got < 0 && errno == EINTR)
			continue;
		// Zero bytes, or any other error, ends with a failure rather than looping.
		if (got <= 0)
			return failure{"the system's random source failed"};
		out += got;
		size -= static_cast<std::size_t>(got);
	}
	return success{};
}

result<std::string> new_secret(std::size_t bytes)
{
	std::vector<unsigned char> drawn(bytes);
	if (auto got = random_bytes(drawn.data(), drawn.size()); !got)
		return got.error();
	// Hex doubles the length: 16 bytes give 32 characters.
	return hex_of(drawn.data(), drawn.size());
}

std::string secret_digest(const std::string &secret)
{
	if (secret.empty())
		return "";
	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int size = 0;
	if (EVP_Digest(secret.data(), secret.size(), digest, &size, EVP_sha256(), nullptr) != 1)
		return ""; // matches nothing: a secret that cannot be checked opens nothing
	return hex_of(digest, size);
}

std::string keyed_digest(const std::string &key, const std::string &text)
{
	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int size = 0;
	// An empty key, or a failed HMAC, gives the empty text.
	if (key.empty() || HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
				reinterpret_cast<const unsigned char *>(text.data()), text.size(),
				digest, &size) == nullptr)
		return "";
	return hex_of(digest, size);
}

bool matches_digest(const std::string &secret, const std::string &digest)
{
	const std::string given = secret_digest(secret);
	// An empty digest of the given secret never matches, even against a stored empty digest, so an
	// empty secret opens nothing. Sizes are compared first because CRYPTO_memcmp needs equal
	// lengths.
	return !given.empty() && given.size() == digest.size() &&
	       CRYPTO_memcmp(given.data(), digest.data(), given.size()) == 0;
}
