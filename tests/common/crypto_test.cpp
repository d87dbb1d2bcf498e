// MD5 and DES against published vectors and against the openssl command.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "common/des.h"
#include "common/md5.h"
#include "support/test_util.h"

namespace qw::common {
namespace {

std::string hex(ByteSpan b)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s;
    for (std::byte x : b) {
        s += kHex[static_cast<unsigned>(x) >> 4];
        s += kHex[static_cast<unsigned>(x) & 0xF];
    }
    return s;
}

Bytes unhex(std::string_view s)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(static_cast<std::byte>(std::stoi(std::string(s.substr(i, 2)), nullptr, 16)));
    return out;
}

Des::Block block(std::string_view h)
{
    Bytes b = unhex(h);
    Des::Block out{};
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<std::uint8_t>(b[i]);
    return out;
}

Bytes randomBytes(std::mt19937& rng, std::size_t n)
{
    Bytes b(n);
    for (std::byte& x : b)
        x = static_cast<std::byte>(rng());
    return b;
}

// Runs a shell command and returns its standard output, or nullopt when it failed.
std::optional<std::string> run(const std::string& command)
{
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;)
        out.append(buf, n);
    return pclose(pipe) == 0 ? std::optional(out) : std::nullopt;
}

// Writes data to a fresh folder of its own (scratchDir empties it): each test passes its own folder,
// as ctest runs the tests side by side and one must not delete another's file.
std::filesystem::path writeFile(const std::string& folder, const std::string& name, ByteSpan data)
{
    std::filesystem::path p = test::scratchDir(folder) / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                             static_cast<std::streamsize>(data.size()));
    return p;
}

TEST(Md5Test, Rfc1321Vectors)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
            "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
            "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [in, digest] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(md5Hex(in), digest);
    }
}

TEST(Md5Test, PaddingBoundariesAndPiecewiseUpdatesMatchOpenssl)
{
    if (!run("openssl version"))
        GTEST_SKIP() << "no openssl command";
    std::mt19937 rng(7);
    // 55, 56, 63, 64 and 65 bytes sit on either side of the padding block boundary.
    for (std::size_t n : {1, 55, 56, 57, 63, 64, 65, 119, 120, 1000, 4296}) {
        SCOPED_TRACE(n);
        Bytes data = randomBytes(rng, n);
        std::filesystem::path p = writeFile("crypto-md5", "md5.bin", data);
        std::optional<std::string> out = run("openssl dgst -md5 -r " + p.string());
        ASSERT_TRUE(out);
        EXPECT_EQ(md5Hex(data), out->substr(0, 32));

        Md5 pieces;
        for (std::size_t i = 0; i < n; i += 1 + i % 13)
            pieces.update(ByteSpan(data).subspan(i, std::min<std::size_t>(1 + i % 13, n - i)));
        Md5::Digest d = pieces.finish();
        EXPECT_EQ(hex(std::as_bytes(std::span(d))), out->substr(0, 32));
    }
}

TEST(DesTest, PublishedVectors)
{
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
        {"0e329232ea6d0d73", "8787878787878787", "0000000000000000"},
        {"0101010101010101", "95f8a5e5dd31d900", "8000000000000000"},   // NBS variable plaintext
        {"8001010101010101", "0000000000000000", "95a8d72813daa94d"},   // NBS variable key
        {"0000000000000000", "0000000000000000", "8ca64de9c1b123a7"},   // the empty password's key
        {"1c587f1c13924fef", "305532286d6f295a", "63fac0d034d9f793"},   // NBS S-box test
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Des des(block(c.key));
        EXPECT_EQ(des.encryptBlock(block(c.plain)), block(c.cipher));
        EXPECT_EQ(des.decryptBlock(block(c.cipher)), block(c.plain));
    }
}

TEST(DesTest, EcbMatchesOpensslAndRoundTrips)
{
    std::mt19937 rng(11);
    Bytes data = randomBytes(rng, 4296);
    for (const char* key : {"0000000000000000", "7071727374757677", "e1f2a3b4c5d6e7f8"}) {
        SCOPED_TRACE(key);
        Des des(block(key));
        Bytes cipher = des.encryptEcb(data);
        EXPECT_EQ(des.decryptEcb(cipher), data);

        std::filesystem::path p = writeFile("crypto-des", "des.bin", data);
        std::optional<std::string> out = run(std::string("openssl enc -des-ecb -nopad -K ") + key +
            " -provider legacy -provider default -in " + p.string());
        if (!out) {
            GTEST_SKIP() << "openssl with the legacy provider (for DES) is not available";
        }
        EXPECT_EQ(hex(cipher), hex(asBytes(*out)));
    }
}

}  // namespace
}  // namespace qw::common
