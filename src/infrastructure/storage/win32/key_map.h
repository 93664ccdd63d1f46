#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanto::win32 {

// Every failure of the key file. what() is UTF-8 and never contains a stored value.
class KeyFileError : public std::runtime_error
{
public:
    explicit KeyFileError(const std::string &message, std::wstring movedAsideTo = {})
        : std::runtime_error(message), m_movedAsideTo(std::move(movedAsideTo))
    { }

    // Where an unreadable file was put so it can still be recovered; empty when nothing moved.
    [[nodiscard]] const std::wstring &movedAsideTo() const { return m_movedAsideTo; }

private:
    std::wstring m_movedAsideTo;
};

// The ordered name -> value map of the key file, in UTF-8. Order is the order in which names were
// first written: replacing a value keeps its place, a new name goes last, and a name that was
// removed and written again goes last (the settings list providers in this order).
class KeyMap
{
public:
    using Entry = std::pair<std::string, std::string>;

    [[nodiscard]] std::optional<std::string> value(std::string_view name) const;
    void set(std::string_view name, std::string_view value);
    // Yields whether the name was there, so an unchanged map need not be written again.
    bool remove(std::string_view name);

    [[nodiscard]] const std::vector<Entry> &entries() const { return m_entries; }
    [[nodiscard]] bool empty() const { return m_entries.empty(); }

    // One JSON object with the members in map order. Throws KeyFileError when a name or value is
    // not valid UTF-8.
    [[nodiscard]] std::string toJson() const;
    // Members whose value is not a string are skipped. Throws KeyFileError when the text is not
    // JSON, or "JSON is not an object." when it is JSON of another kind.
    [[nodiscard]] static KeyMap fromJson(std::string_view json);

private:
    std::vector<Entry>::const_iterator find(std::string_view name) const;

    std::vector<Entry> m_entries;
};

} // namespace orvanto::win32
