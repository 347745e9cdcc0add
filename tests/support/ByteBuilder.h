// Builds the bytes of test files in code: a growing byte vector with
// appenders for the usual field forms, its numbers written in a byte order
// of its own choosing. Header-only and free of test-framework and
// system-specific code, so the tests, the fuzz seeds and the benchmark's
// generators build their files with it alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace zarvo_test {

using Bytes = std::vector<uint8_t>;

enum class Order { Little, Big };

inline const char* OrderName(Order order) { return order == Order::Little ? "little-endian" : "big-endian"; }

class ByteBuilder {
public:
    // Numbers in the given order; big-endian unless told otherwise.
    explicit ByteBuilder(Order order = Order::Big) : order_(order) {}
    ByteBuilder(std::initializer_list<uint8_t> bytes) : data_(bytes) {}

    Order ByteOrder() const noexcept { return order_; }

    ByteBuilder& U8(uint8_t value) {
        data_.push_back(value);
        return *this;
    }
    ByteBuilder& Bytes(std::initializer_list<uint8_t> bytes) {
        data_.insert(data_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    ByteBuilder& Bytes(const std::vector<uint8_t>& bytes) {
        data_.insert(data_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    ByteBuilder& Append(const ByteBuilder& other) { return Bytes(other.data_); }
    // The characters of text, without a terminating zero (embedded zeros kept).
    ByteBuilder& Str(const std::string& text) {
        data_.insert(data_.end(), text.begin(), text.end());
        return *this;
    }
    // text in a field of exactly width bytes, filled up with fill. A text
    // longer than the field is a mistake in the test.
    ByteBuilder& Field(const std::string& text, size_t width, uint8_t fill = 0) {
        if (text.size() > width) throw std::logic_error("ByteBuilder::Field: text wider than its field");
        Str(text);
        return Repeat(fill, width - text.size());
    }
    // The low size bytes of value, in the builder's order.
    ByteBuilder& Number(uint64_t value, unsigned size) {
        data_.resize(data_.size() + size);
        return NumberAt(data_.size() - size, value, size);
    }
    ByteBuilder& U16(uint16_t value) { return Number(value, 2); }
    ByteBuilder& U32(uint32_t value) { return Number(value, 4); }
    // Overwrites the size bytes at offset at with value, in the builder's order.
    ByteBuilder& NumberAt(size_t at, uint64_t value, unsigned size) {
        if (at > data_.size() || size > data_.size() - at) throw std::logic_error("ByteBuilder::NumberAt: past the end");
        for (unsigned i = 0; i < size; ++i) {
            const unsigned shift = order_ == Order::Little ? 8 * i : 8 * (size - 1 - i);
            data_[at + i] = static_cast<uint8_t>(value >> shift);
        }
        return *this;
    }
    // A 28-bit value as four big-endian bytes of seven bits each (ID3v2).
    ByteBuilder& SyncSafe32(uint32_t value) {
        if (value > 0x0FFFFFFFu) throw std::logic_error("ByteBuilder::SyncSafe32: value above 28 bits");
        return U8(static_cast<uint8_t>((value >> 21) & 0x7F))
            .U8(static_cast<uint8_t>((value >> 14) & 0x7F))
            .U8(static_cast<uint8_t>((value >> 7) & 0x7F))
            .U8(static_cast<uint8_t>(value & 0x7F));
    }
    ByteBuilder& Repeat(uint8_t value, size_t count) {
        data_.insert(data_.end(), count, value);
        return *this;
    }
    // Appends fill bytes until the size is at least size.
    ByteBuilder& PadTo(size_t size, uint8_t fill = 0) {
        if (data_.size() < size) Repeat(fill, size - data_.size());
        return *this;
    }

    size_t Size() const noexcept { return data_.size(); }
    const std::vector<uint8_t>& Data() const noexcept { return data_; }
    uint8_t& operator[](size_t index) { return data_.at(index); }
    operator const std::vector<uint8_t>&() const noexcept { return data_; }

private:
    Order order_ = Order::Big;
    std::vector<uint8_t> data_;
};

}  // namespace zarvo_test
