// The sealed credential map read from any text: a map or a CredentialStoreError, never a crash;
// a map that reads is written back and read again unchanged.
#include "fuzz_check.h"

#include "infrastructure/storage/credential_store.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    orvanto::CredentialMap map;
    try {
        map = orvanto::CredentialMap::fromJson(text);
    } catch (const orvanto::CredentialStoreError &error) {
        // The message is one of a few fixed forms, so it never quotes what it read, which may hold
        // a key.
        std::string_view message(error.what());
        if (message == "JSON is not an object."
            || message == "The stored credentials are not valid JSON (a number is out of range).")
            return 0;
        const std::string_view prefix = "The stored credentials are not valid JSON (error at byte ";
        FUZZ_CHECK(message.starts_with(prefix) && message.ends_with(")."));
        message = message.substr(prefix.size(), message.size() - prefix.size() - 2);
        FUZZ_CHECK(!message.empty() && message.find_first_not_of("0123456789") == message.npos);
        return 0;
    }
    const orvanto::CredentialMap again = orvanto::CredentialMap::fromJson(map.toJson());
    FUZZ_CHECK(again == map);
    return 0;
}
