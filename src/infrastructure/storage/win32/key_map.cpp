#include "infrastructure/storage/win32/key_map.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace orvanto::win32 {

std::vector<KeyMap::Entry>::const_iterator KeyMap::find(std::string_view name) const
{
    return std::find_if(m_entries.begin(), m_entries.end(),
                        [name](const Entry &entry) { return entry.first == name; });
}

std::optional<std::string> KeyMap::value(std::string_view name) const
{
    const auto entry = find(name);
    if (entry == m_entries.end())
        return std::nullopt;
    return entry->second;
}

void KeyMap::set(std::string_view name, std::string_view value)
{
    const auto entry = find(name);
    if (entry == m_entries.end())
        m_entries.emplace_back(name, value);
    else
        m_entries[static_cast<size_t>(entry - m_entries.begin())].second = value;
}

bool KeyMap::remove(std::string_view name)
{
    const auto entry = find(name);
    if (entry == m_entries.end())
        return false;
    m_entries.erase(entry);
    return true;
}

std::string KeyMap::toJson() const
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto &[name, value] : m_entries)
        object[name] = value;
    try {
        return object.dump();
    } catch (const nlohmann::json::exception &) {
        // The library's message would quote the offending bytes, which may be part of a key.
        throw KeyFileError("A key or its name is not valid UTF-8.");
    }
}

KeyMap KeyMap::fromJson(std::string_view json)
{
    nlohmann::ordered_json document;
    try {
        document = nlohmann::ordered_json::parse(json);
    } catch (const nlohmann::json::parse_error &error) {
        // Only the position: the library's message quotes the text around it, which may be a key.
        throw KeyFileError("The key file is not valid JSON (at byte " + std::to_string(error.byte)
                           + ").");
    }
    if (!document.is_object())
        throw KeyFileError("JSON is not an object.");
    KeyMap map;
    for (const auto &[name, value] : document.items()) {
        if (value.is_string())
            map.set(name, value.get<std::string>());
    }
    return map;
}

} // namespace orvanto::win32
