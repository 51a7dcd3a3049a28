/*
 * Turns names into lookup keys. sha1_hex hashes bytes with OpenSSL's one-shot EVP_Digest and
 * writes the digest as hex. name_key puts the settings salt in front of the name before hashing
 * it.
 */
#include "name_key.h"

#include <cstdio>
#include <openssl/evp.h>

#include "settings.h"

namespace elfscope {

int sha1_hex(const void* data, size_t length, char* out) {
    if (data == nullptr || out == nullptr) return -1;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data, length, digest, &size, EVP_sha1(), nullptr) != 1 || size != 20) return -1;
    // Each snprintf writes two digits and a NUL, which the next pair then overwrites. The final
    // NUL lands at out[40].
    for (unsigned i = 0; i < 20; ++i) std::snprintf(out + 2 * i, 3, "%02x", digest[i]);
    out[40] = '\0';
    return 0;
}

std::string name_key(std::string_view name) {
    std::string text = settings().name_salt;
    text.append(name);
    char hex[41];
    sha1_hex(text.data(), text.size(), hex);
    return std::string("#") + hex;
}

}  // namespace elfscope
