#include <LauncherKit/InfoPlist.h>

#include "../core/FileOperations.h"

#include <expat.h>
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

// The XML form, read by expat: it tokenises attributes, comments, CDATA and declarations
// as XML defines them and keeps its element stack on the heap. Refused are the constructs a
// property list never holds and where libplist's simpler scan could part from expat's (it
// skips only double-quoted runs and treats "[" in a DOCTYPE as the start of an internal
// subset); what is left, both read as the same elements. Depth counts the elements that are
// not written empty (<x/>), as those are the ones libplist descends into.
class XMLBounds {
public:
    explicit XMLBounds(std::string_view data) : data_(data), parser_(XML_ParserCreate("UTF-8")) {}
    ~XMLBounds() { XML_ParserFree(parser_); }
    XMLBounds(const XMLBounds&) = delete;
    XMLBounds& operator=(const XMLBounds&) = delete;

    bool check()
    {
        if (!parser_)
            return false;
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &XMLBounds::startElement, &XMLBounds::endElement);
        XML_SetStartDoctypeDeclHandler(parser_, &XMLBounds::startDoctype);
        XML_SetEntityDeclHandler(parser_, &XMLBounds::entityDeclaration);
        XML_SetSkippedEntityHandler(parser_, &XMLBounds::skippedEntity);
        XML_SetProcessingInstructionHandler(parser_, &XMLBounds::processingInstruction);
        constexpr std::size_t chunk = std::size_t(1) << 30; // XML_Parse takes an int length
        std::size_t at = 0;
        do {
            const std::size_t length = std::min(chunk, data_.size() - at);
            const bool last = at + length == data_.size();
            if (XML_Parse(parser_, data_.data() + at, static_cast<int>(length), last) != XML_STATUS_OK)
                return false;
            at += length;
        } while (at < data_.size());
        return !refused_;
    }

private:
    void refuse()
    {
        refused_ = true;
        XML_StopParser(parser_, XML_FALSE);
    }

    static bool plainText(const XML_Char* text)
    {
        return !text || std::strpbrk(text, "\"'<>[]") == nullptr;
    }

    static void startElement(void* self, const XML_Char*, const XML_Char** attributes)
    {
        auto& bounds = *static_cast<XMLBounds*>(self);
        for (const XML_Char** value = attributes; value[0]; value += 2) {
            if (!plainText(value[1]))
                return bounds.refuse();
        }
        // The start tag's own bytes tell <x/> from <x>.
        const XML_Index at = XML_GetCurrentByteIndex(bounds.parser_);
        const int count = XML_GetCurrentByteCount(bounds.parser_);
        const bool empty = at >= 0 && count >= 2 && std::size_t(at) + std::size_t(count) <= bounds.data_.size()
            && bounds.data_.substr(std::size_t(at) + std::size_t(count) - 2, 2) == "/>";
        bounds.open_.push_back(!empty);
        if (!empty && ++bounds.depth_ > maxDepth)
            bounds.refuse();
    }

    static void endElement(void* self, const XML_Char*)
    {
        auto& bounds = *static_cast<XMLBounds*>(self);
        // expat still reports the end of an empty element (<x a="]"/>) whose start handler
        // stopped the parser; that start was never pushed.
        if (bounds.refused_ || bounds.open_.empty())
            return;
        if (bounds.open_.back())
            --bounds.depth_;
        bounds.open_.pop_back();
    }

    static void startDoctype(void* self, const XML_Char*, const XML_Char* systemID, const XML_Char* publicID,
                             int hasInternalSubset)
    {
        auto& bounds = *static_cast<XMLBounds*>(self);
        if (hasInternalSubset || !plainText(systemID) || !plainText(publicID))
            bounds.refuse();
    }

    static void entityDeclaration(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                  const XML_Char*, const XML_Char*, const XML_Char*)
    {
        static_cast<XMLBounds*>(self)->refuse();
    }

    static void skippedEntity(void* self, const XML_Char*, int) { static_cast<XMLBounds*>(self)->refuse(); }

    static void processingInstruction(void* self, const XML_Char*, const XML_Char*)
    {
        static_cast<XMLBounds*>(self)->refuse();
    }

    std::string_view data_;
    XML_Parser parser_;
    std::vector<bool> open_; // per open element: counted in depth_
    std::size_t depth_ = 0;
    bool refused_ = false;
};

// The binary form, followed through its references without recursion. libplist builds a
// node for every reference (a dictionary one more per key), copying the object each time, so
// nodes and text and data bytes are counted per reference: a chain of arrays that each hold
// the next one twice builds 2^levels nodes out of a few hundred bytes. A reference cycle, and
// a table that points outside the data, are refused.
bool binaryWithinBounds(std::string_view data)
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
    // A writer stores only objects it refers to, each building a node at least once.
    if (objectCount > maxNodes)
        return false;

    struct Object {
        std::size_t first = 0;      // position of the first reference
        std::uint64_t count = 0;    // references held; 0 for a leaf
        std::uint64_t payload = 0;  // text or data bytes of a leaf
    };
    auto read = [&](std::uint64_t object, Object& result) {
        std::uint64_t offset = 0;
        if (!number(static_cast<std::size_t>(tableOffset + object * offsetSize), offsetSize, offset)
            || offset >= tableOffset)
            return false;
        const unsigned marker = bytes[offset];
        const unsigned type = marker >> 4;
        result = {};
        const bool container = type == 0xA || type == 0xB || type == 0xC || type == 0xD;
        if (!container && type != 0x4 && type != 0x5 && type != 0x6)
            return true; // fixed-size values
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
        if (!container) {
            // Data and ASCII text as stored; UTF-16 text by its two bytes per unit.
            if (count > maxPayloadBytes)
                return false;
            result.payload = type == 0x6 ? count * 2 : count;
            return true;
        }
        if (type == 0xD)
            count *= 2; // keys, then values
        if (count > (tableOffset - std::min<std::uint64_t>(at, tableOffset)) / refSize)
            return false;
        result.first = at;
        result.count = count;
        return true;
    };

    enum : unsigned char { unvisited, open, done };
    struct Built {
        unsigned char state = unvisited;
        std::uint32_t height = 0;
        std::uint64_t nodes = 0;
        std::uint64_t payload = 0;
    };
    std::vector<Built> built(objectCount);
    struct Frame {
        std::uint64_t object;
        Object children;
        std::uint64_t next = 0;
        std::uint32_t height = 1;
        std::uint64_t nodes = 1;
        std::uint64_t payload = 0;

        // Adds what a child builds; false past the bounds.
        bool add(std::uint32_t childHeight, std::uint64_t childNodes, std::uint64_t childPayload)
        {
            height = std::max(height, childHeight + 1);
            nodes += childNodes;
            payload += childPayload;
            return nodes <= maxNodes && payload <= maxPayloadBytes;
        }
    };
    std::vector<Frame> stack;
    auto enter = [&](std::uint64_t object) {
        Frame frame{object, {}};
        if (!read(object, frame.children))
            return false;
        frame.payload = frame.children.payload;
        built[object].state = open;
        stack.push_back(frame);
        return stack.size() <= maxDepth;
    };
    if (!enter(top))
        return false;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.children.count) {
            const Frame finished = frame;
            built[finished.object] = {done, finished.height, finished.nodes, finished.payload};
            stack.pop_back();
            if (!stack.empty() && !stack.back().add(finished.height, finished.nodes, finished.payload))
                return false;
            continue;
        }
        std::uint64_t child = 0;
        if (!number(frame.children.first + static_cast<std::size_t>(frame.next * refSize), refSize, child)
            || child >= objectCount)
            return false;
        ++frame.next;
        const Built& seen = built[child];
        if (seen.state == open)
            return false;
        if (seen.state == done) {
            if (stack.size() + seen.height > maxDepth || !frame.add(seen.height, seen.nodes, seen.payload))
                return false;
            continue;
        }
        if (!enter(child))
            return false;
    }
    return true;
}

} // namespace

bool withinBounds(std::string_view data)
{
    if (data.starts_with("bplist00"))
        return binaryWithinBounds(data);
    return XMLBounds(data).check();
}

std::optional<std::map<std::string, std::string>> strings(std::string_view data,
                                                          std::initializer_list<std::string_view> keys)
{
    if (data.empty() || data.size() > UINT32_MAX || !withinBounds(data))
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
