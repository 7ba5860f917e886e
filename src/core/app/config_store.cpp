/*
 * Parses Config.ini text into an ordered list of named sections and writes it back, with one mutex
 * guarding the sections and the remembered path. Open and OpenBytes set the path first and then
 * hand the bytes to Load. Load builds a new list without the lock and swaps it in whole. Lookups,
 * removals and SetSection work on that list under the lock. Save takes a text snapshot under the
 * lock and writes it outside it, one save at a time, and the destructor saves to the remembered
 * path.
 */
#include "core/app/config_store.h"

#include "core/platform/files.h"
#include "core/text/encoding.h"
#include "core/text/trim.h"

namespace kelvari::app {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Drops the last UTF-8 character of s (whatever it is).
std::string_view WithoutLastCharacter(std::string_view s) {
    if (s.empty())
        return s;
    std::size_t end = s.size() - 1;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) so that a multi-byte last character is
    // dropped whole; for "login]" end becomes 5 and the result is "login".
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        --end;
    return s.substr(0, end);
}

}  // namespace

// With no remembered path Save returns false and nothing is written; the result is ignored here.
ConfigStore::~ConfigStore() {
    Save();
}

bool ConfigStore::Open(const std::string& path, bool rememberPath) {
    {
        std::lock_guard lock(mutex_);
        // The path is set before the read, so a missing file still leaves it remembered (or
        // cleared), and the destructor's Save then targets it.
        path_ = rememberPath ? path : std::string();
    }
    auto contents = platform::ReadWholeFile(path);
    if (!contents)
        return false;
    return Load(*contents);
}

bool ConfigStore::OpenBytes(std::string_view contents, const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        path_ = path;
    }
    return Load(contents);
}

// Parsing happens outside the lock, so threads that read or change the store meanwhile are not
// held up by a long file; the parsed sections replace the old ones at once.
bool ConfigStore::Load(std::string_view contents) {
    // Only an empty text is refused; a text of blank lines alone still replaces the store with no
    // sections.
    if (contents.empty())
        return false;
    std::vector<Section> parsed;
    std::string current;
    TextMap collector;
    // The test is "<=" so that a last line without CR LF is still read; after any last line pos
    // passes the end and the loop stops.
    for (std::size_t pos = 0; pos <= contents.size();) {
        std::size_t end = contents.find(kLineEnd, pos);
        if (end == std::string_view::npos)
            end = contents.size();
        std::string_view raw = contents.substr(pos, end - pos);
        pos = end + kLineEnd.size();

        // Each line is turned from local bytes into UTF-8 before trimming, so names and keys are
        // kept and compared as UTF-8.
        std::string decoded = text::LocalToUtf8(raw);
        std::string_view line = text::TrimBlanksView(decoded);
        if (line.empty())
            continue;
        if (line.front() == '[') {
            if (!current.empty()) {
                // A header seen twice keeps the place of its first occurrence, but PutSection
                // gives it the contents of the later one.
                PutSection(parsed, current, collector);
                collector.Clear();
            }
            // The name is the text after "[" minus its last character, whatever that is: "[login]"
            // gives "login".
            current = std::string(WithoutLastCharacter(line.substr(1)));
            continue;
        }
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        // Only the key is trimmed, and the value is everything after the first "=": "a = b=c"
        // gives key "a" and value " b=c".
        collector.SetRaw(text::TrimBlanksView(line.substr(0, eq)), line.substr(eq + 1));
    }
    if (!current.empty())
        PutSection(parsed, current, collector);

    // The lock is held only for the swap, so readers see either the old sections or the new ones.
    std::lock_guard lock(mutex_);
    sections_ = std::move(parsed);
    return true;
}

void ConfigStore::Clear() {
    std::lock_guard lock(mutex_);
    sections_.clear();
}

bool ConfigStore::Remove(std::string_view section) {
    std::lock_guard lock(mutex_);
    if (section.empty())
        return false;
    for (auto it = sections_.begin(); it != sections_.end(); ++it) {
        if (it->first == section) {
            sections_.erase(it);
            return true;
        }
    }
    return false;
}

bool ConfigStore::Remove(std::string_view section, std::string_view key) {
    std::lock_guard lock(mutex_);
    if (section.empty())
        return false;
    for (Section& s : sections_)
        if (s.first == section)
            return s.second.Remove(key);
    return false;
}

bool ConfigStore::GetSection(std::string_view section, TextMap& out) const {
    std::lock_guard lock(mutex_);
    for (const Section& s : sections_) {
        if (s.first == section) {
            out = s.second;
            return true;
        }
    }
    return false;
}

void ConfigStore::SetSection(std::string_view section, const TextMap& contents) {
    std::lock_guard lock(mutex_);
    PutSection(sections_, section, contents);
}

// Static and free of locking, so Load can fill its private list and SetSection the shared one by
// the same rule: a matching section is replaced in place, and otherwise one is appended.
void ConfigStore::PutSection(std::vector<Section>& sections, std::string_view section,
                             const TextMap& contents) {
    for (Section& s : sections) {
        if (s.first == section) {
            s.second = contents;
            return;
        }
    }
    sections.emplace_back(std::string(section), contents);
}

std::size_t ConfigStore::SectionNames(std::vector<std::string>& out) const {
    std::lock_guard lock(mutex_);
    out.clear();
    for (const Section& s : sections_)
        out.push_back(s.first);
    return out.size();
}

std::string ConfigStore::ToBytes() const {
    std::lock_guard lock(mutex_);
    return ToBytesLocked();
}

// The caller holds mutex_. Each section is written as "[name]" and CR LF, followed by its map's
// serialised text, and the whole text is converted to local bytes at once.
std::string ConfigStore::ToBytesLocked() const {
    std::string text;
    for (const Section& s : sections_) {
        text += '[';
        text += s.first;
        text += ']';
        text += kLineEnd;
        text += s.second.Serialise();
    }
    return text::Utf8ToLocal(text);
}

bool ConfigStore::Save(const std::string& path) {
    // Saves run one at a time and each takes its snapshot after the previous one has finished,
    // so the file always ends with the latest contents; readers and setters are not held up
    // while the disk works.
    std::lock_guard saving(saveMutex_);
    std::string target;
    std::string bytes;
    {
        std::lock_guard lock(mutex_);
        // An explicit path is written to but not remembered.
        target = path.empty() ? path_ : path;
        if (target.empty())
            return false;
        bytes = ToBytesLocked();
    }
    // The file holds the remembered login: owner-only, and never left half written.
    return platform::WriteFileAtomically(target, bytes, 0600);
}

std::string ConfigStore::RememberedPath() const {
    std::lock_guard lock(mutex_);
    return path_;
}

}  // namespace kelvari::app
