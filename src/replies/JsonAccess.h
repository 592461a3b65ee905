#pragma once

// The rules by which the decoders read a game reply: a lenient parse, member look-up that can yield
// nothing, and conversions of any JSON value to integer, text and boolean. The conversions are part of
// the reply format, so they live here once rather than in each decoder.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <boost/json/array.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/value.hpp>

namespace mossbell {

// Raised when a decode uses nothing as a value or meets a value it cannot read; each decoder catches
// it and turns it into its failure result.
class TJsonReadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A JSON value, or nothing: an absent member, or the root of a text that held no document.
// A view only; the document it came from must outlive it.
class TJsonNode {
  public:
    TJsonNode() = default;
    explicit TJsonNode(const boost::json::value& value) : FValue(&value) {}

    bool IsPresent() const { return FValue != nullptr; }

    // Nothing when the member is absent or this value is not an object; JSON null is present.
    // Throws on nothing.
    TJsonNode operator[](std::string_view szKey) const;

    // Numbers (fractions rounded half to even), true 1 / false 0, a string holding a whole decimal
    // number; any other string, null, objects and arrays give 0. Throws on nothing and on numbers
    // beyond 64 bits.
    std::int64_t AsInt64() const;
    // The low 32 bits of AsInt64(), which is what record fields keep.
    std::int32_t AsInt32() const { return static_cast<std::int32_t>(AsInt64()); }
    // A string's characters; null gives ""; any other value its JSON text, a fraction as the shortest
    // text that reads back as the same number ("1.5", "0.1", "1e+300"). Throws on nothing.
    std::string AsText() const;
    // False for null, false, zero numbers and ""; true for everything else. Throws on nothing.
    bool AsBoolean() const;
    // Throws unless the value is an array.
    const boost::json::array& AsArray() const;

  private:
    const boost::json::value& Value() const;

    const boost::json::value* FValue = nullptr;
};

// One parsed reply. Only the first complete JSON value counts: anything after it is ignored, and a
// text that does not begin with a complete value yields no document (a root that is nothing).
// The document keeps its own arena, so parsing a large reply costs few allocations and the whole
// tree is released at once.
class TJsonDocument {
  public:
    explicit TJsonDocument(std::string_view szJson);
    TJsonDocument(const TJsonDocument&) = delete;
    TJsonDocument& operator=(const TJsonDocument&) = delete;

    TJsonNode Root() const { return FRoot ? TJsonNode(*FRoot) : TJsonNode(); }

  private:
    boost::json::monotonic_resource FArena;  // declared before FRoot: it must outlive the tree
    std::optional<boost::json::value> FRoot;
};

}  // namespace mossbell
