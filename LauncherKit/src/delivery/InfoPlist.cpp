#include <LauncherKit/InfoPlist.h>

#include "../core/FileOperations.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace LauncherKit::InfoPlist {

namespace {

struct PlistFree {
    void operator()(plist_t node) const noexcept { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Element nesting of the XML form; comments, CDATA, declarations and closing tags add nothing.
bool xmlWithinDepth(std::string_view data)
{
    std::size_t depth = 0;
    std::size_t at = 0;
    while ((at = data.find('<', at)) != std::string_view::npos) {
        std::string_view rest = data.substr(at);
        std::string_view closer = ">";
        if (rest.starts_with("<!--"))
            closer = "-->";
        else if (rest.starts_with("<![CDATA["))
            closer = "]]>";
        const std::size_t end = data.find(closer, at + 1);
        if (end == std::string_view::npos)
            return true; // unterminated: the parser refuses it without nesting further
        if (rest.starts_with("</")) {
            if (depth > 0)
                --depth;
        } else if (!rest.starts_with("<?") && !rest.starts_with("<!") && data[end - 1] != '/') {
            if (++depth > maxDepth)
                return false;
        }
        at = end + closer.size();
    }
    return true;
}

// Nesting of the binary form, following object references without recursion. A reference
// cycle counts as too deep; a table that points outside the data is refused as well.
bool binaryWithinDepth(std::string_view data)
{
    constexpr std::size_t trailerSize = 32;
    if (data.size() < 8 + trailerSize)
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    auto number = [&](std::size_t at, std::size_t width, std::uint64_t& value) {
        if (width == 0 || width > 8 || at > data.size() || data.size() - at < width)
            return false;
        value = 0;
        for (std::size_t i = 0; i < width; ++i)
            value = (value << 8) | bytes[at + i];
        return true;
    };
    const std::size_t trailer = data.size() - trailerSize;
    const std::size_t offsetSize = bytes[trailer + 6];
    const std::size_t refSize = bytes[trailer + 7];
    std::uint64_t objectCount = 0, top = 0, tableOffset = 0;
    if (!number(trailer + 8, 8, objectCount) || !number(trailer + 16, 8, top) || !number(trailer + 24, 8, tableOffset))
        return false;
    if (offsetSize == 0 || offsetSize > 8 || refSize == 0 || refSize > 8 || objectCount == 0 || top >= objectCount
        || tableOffset > trailer || objectCount > (trailer - tableOffset) / offsetSize)
        return false;

    struct Children {
        std::size_t first = 0; // position of the first reference
        std::uint64_t count = 0;
    };
    // The references an object holds; count 0 for a leaf.
    auto childrenOf = [&](std::uint64_t object, Children& children) {
        std::uint64_t offset = 0;
        if (!number(static_cast<std::size_t>(tableOffset + object * offsetSize), offsetSize, offset)
            || offset >= tableOffset)
            return false;
        const unsigned marker = bytes[offset];
        const unsigned type = marker >> 4;
        children = {};
        if (type != 0xA && type != 0xB && type != 0xC && type != 0xD)
            return true;
        std::uint64_t count = marker & 0x0F;
        std::size_t at = static_cast<std::size_t>(offset) + 1;
        if (count == 0x0F) {
            if (at >= tableOffset || (bytes[at] >> 4) != 0x1 || (bytes[at] & 0x0F) > 3)
                return false;
            const std::size_t width = std::size_t(1) << (bytes[at] & 0x0F);
            if (!number(at + 1, width, count))
                return false;
            at += 1 + width;
        }
        if (type == 0xD)
            count *= 2; // keys, then values
        if (count > (tableOffset - std::min<std::uint64_t>(at, tableOffset)) / refSize)
            return false;
        children = {at, count};
        return true;
    };

    enum : unsigned char { unvisited, open, done };
    std::vector<unsigned char> state(objectCount, unvisited);
    std::vector<std::uint32_t> height(objectCount, 0);
    struct Frame {
        std::uint64_t object;
        Children children;
        std::uint64_t next = 0;
        std::uint32_t height = 1;
    };
    std::vector<Frame> stack;
    auto enter = [&](std::uint64_t object) {
        Frame frame{object, {}};
        if (!childrenOf(object, frame.children))
            return false;
        state[object] = open;
        stack.push_back(frame);
        return stack.size() <= maxDepth;
    };
    if (!enter(top))
        return false;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.children.count) {
            state[frame.object] = done;
            height[frame.object] = frame.height;
            const std::uint32_t finished = frame.height;
            stack.pop_back();
            if (!stack.empty())
                stack.back().height = std::max(stack.back().height, finished + 1);
            continue;
        }
        std::uint64_t child = 0;
        if (!number(frame.children.first + static_cast<std::size_t>(frame.next * refSize), refSize, child)
            || child >= objectCount)
            return false;
        ++frame.next;
        if (state[child] == open)
            return false;
        if (state[child] == done) {
            if (stack.size() + height[child] > maxDepth)
                return false;
            frame.height = std::max(frame.height, height[child] + 1);
            continue;
        }
        if (!enter(child))
            return false;
    }
    return true;
}

} // namespace

bool withinDepth(std::string_view data)
{
    if (data.starts_with("bplist00"))
        return binaryWithinDepth(data);
    return xmlWithinDepth(data);
}

std::optional<std::map<std::string, std::string>> strings(std::string_view data,
                                                          std::initializer_list<std::string_view> keys)
{
    if (data.empty() || data.size() > UINT32_MAX || !withinDepth(data))
        return std::nullopt;
    plist_t rawRoot = nullptr;
    plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &rawRoot);
    PlistPtr root(rawRoot);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;
    std::map<std::string, std::string> values;
    for (std::string_view key : keys) {
        const std::string name(key);
        plist_t item = plist_dict_get_item(root.get(), name.c_str());
        if (!item || plist_get_node_type(item) != PLIST_STRING)
            continue;
        // With its length: a text holding a NUL is no name any system would use, and the
        // copying getter aborts on it.
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(item, &length);
        if (!text)
            continue;
        if (std::memchr(text, '\0', static_cast<std::size_t>(length)))
            return std::nullopt;
        values.emplace(name, std::string(text, static_cast<std::size_t>(length)));
    }
    return values;
}

std::optional<std::map<std::string, std::string>> readStrings(const std::filesystem::path& file,
                                                              std::initializer_list<std::string_view> keys,
                                                              std::size_t maxBytes)
{
    auto data = readFileBounded(file, maxBytes);
    if (!data)
        return std::nullopt;
    return strings(*data, keys);
}

} // namespace LauncherKit::InfoPlist
