#include "digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

std::string secret_digest(const std::string &secret)
{
	if (secret.empty())
		return "";
	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int size = 0;
	if (EVP_Digest(secret.data(), secret.size(), digest, &size, EVP_sha256(), nullptr) != 1)
		return ""; // matches nothing: a secret that cannot be checked opens nothing
	static const char hex[] = "0123456789abcdef";
	constexpr int nibble_bits = 4;
	constexpr unsigned low_nibble = 0xF;
	std::string text;
	for (unsigned int i = 0; i < size; ++i) {
		text += hex[digest[i] >> nibble_bits];
		text += hex[digest[i] & low_nibble];
	}
	return text;
}

bool matches_digest(const std::string &secret, const std::string &digest)
{
	const std::string given = secret_digest(secret);
	return !given.empty() && given.size() == digest.size() &&
	       CRYPTO_memcmp(given.data(), digest.data(), given.size()) == 0;
}
