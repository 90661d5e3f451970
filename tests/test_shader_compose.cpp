// The shader source composition without a GL context: where the shared text of a
// family goes and which #line brings the file's own line numbers back, for the
// #version lines files can have. Texts are held in buffers of exactly their size
// with no terminating zero, as files read whole are, so that a read past the end
// fails under the sanitizers.
#include "render/shader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

struct ExactText {
    std::unique_ptr<char[]> bytes;
    int length;
};

ExactText exact(const std::string& text)
{
    ExactText copy{std::unique_ptr<char[]>(new char[text.size() + 1]), int(text.size())};
    std::memcpy(copy.bytes.get(), text.data(), text.size());
    return copy;
}

std::string joined(const ShaderSourceParts& parts)
{
    std::string text;
    for (int i = 0; i < parts.count; i++) text.append(parts.strings[i], size_t(parts.lengths[i]));
    return text;
}

TEST(ShaderCompose, SharedTextFollowsTheVersionLineAndTheOwnLinesResume)
{
    struct Case {
        const char* what;
        std::string own;
        std::string expected;   // with S for the shared text
    };
    // From version 330 on "#line N" names the next line; before it, the one after.
    const Case cases[] = {
        {"GLSL 1.20", "#version 120\nvoid main() {}\n", "#version 120\nS\n#line 1\nvoid main() {}\n"},
        {"GLSL 3.30", "#version 330\nvoid main() {}\n", "#version 330\nS\n#line 2\nvoid main() {}\n"},
        {"tab before the number", "#version\t450\nx\n", "#version\t450\nS\n#line 2\nx\n"},
        {"no version line", "void main() {}\n", "S\n#line 0\nvoid main() {}\n"},
        {"version line alone, no newline", "#version 330", "#version 330S\n#line 2\n"},
        {"number cut by the end of the file", "#version 33", "#version 33S\n#line 1\n"},
        {"no number", "#version\n330\n", "#version\nS\n#line 1\n330\n"},
        {"empty file", "", "S\n#line 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExactText own = exact(c.own);
        ExactText shared = exact("S");
        // The byte past the end is not part of the text: a digit there must not count.
        own.bytes[own.length] = '9';
        ShaderSourceParts parts;
        shader_compose(own.bytes.get(), own.length, shared.bytes.get(), shared.length, &parts);
        EXPECT_EQ(parts.count, 4);
        EXPECT_EQ(joined(parts), c.expected);
    }
}

TEST(ShaderCompose, WithoutSharedTextTheOwnTextGoesAlone)
{
    ExactText own = exact("#version 120\nvoid main() {}\n");
    ShaderSourceParts parts;
    shader_compose(own.bytes.get(), own.length, nullptr, 0, &parts);
    ASSERT_EQ(parts.count, 1);
    EXPECT_EQ(parts.strings[0], own.bytes.get());
    EXPECT_EQ(parts.lengths[0], own.length);
}

}   // namespace
