#include "ByteBuffer.h"

#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

// Built from pointer and size, so zero bytes in the pattern are compared too.
std::string Contents(const ByteBuffer& buffer) { return {buffer.Data(), buffer.Size()}; }

}  // namespace

TEST(ByteBuffer, KeepsItsBytesInOrderThroughConsumingAndGrowing) {
    // Sizes on both sides of the switch from the heap to a mapping.
    for (const std::size_t size : {std::size_t{1}, std::size_t{4096}, std::size_t{3} << 20}) {
        SCOPED_TRACE(size);
        const std::string bytes = PatternBytes(size + 100);
        ByteBuffer buffer;
        buffer.Append(bytes.data(), 100);
        buffer.Consume(40);
        buffer.Append(bytes.data() + 100, size);  // grows past what it had, moving the bytes
        EXPECT_EQ(Contents(buffer), bytes.substr(40));
        // Emptied completely and then used again: the two new bytes must stand alone, with nothing
        // left from before.
        buffer.Consume(buffer.Size());
        EXPECT_TRUE(buffer.Empty());
        buffer.Append("xy", 2);
        EXPECT_EQ(Contents(buffer), "xy");
    }
}
