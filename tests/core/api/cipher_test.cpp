/*
 * Tests the Encrypter envelope and the codec helpers it is built on. An Encrypter must be set up
 * with Init (a key text, and optionally a cipher name and a MAC hash) before Encrypt or Decrypt
 * will work. An envelope is the base64 of the IV, the ciphertext and a hex MAC put together; Split
 * takes it apart and Compose rebuilds it. The MAC is taken over the whole key, while AES uses only
 * its first 32 bytes. Envelopes made elsewhere pin the format, and failures show up as an empty
 * string or a false return.
 */
#include "core/api/cipher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "core/text/encoding.h"

namespace kelvari::api {
namespace {

// 54 characters: the length of a session key (44-character token and 10 time digits).
constexpr std::string_view kKey54 = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQR";
// Envelopes made by an independent AES-CBC / HMAC-SHA256 implementation with the IV 01..10.
constexpr std::string_view kEnvelope16 =
    "MGE2ZTllZGE5MzJmOTVkOWMxMjY3MWNlYmM3OWMxZGQ3NTdkODNjNzE3MTMzMzcwZjYxYTg3MjBmN2FkNzQ0MmRqc09FU"
    "S9jdWh3bXdyeWZUQ0Vxdi9iVXowOUtCYnh5UGN4TmVkTlFUZkE9QVFJREJBVUdCd2dKQ2dzTURRNFBFQT09";
// Uses the same key as kEnvelope16, but the text is 15 bytes, one short of a block, so its
// ciphertext is a single block.
constexpr std::string_view kEnvelope15 =
    "OWM2ZTVlOWFjNmNlZGY2YzQ4MTA2MWYzNjkwMzM3ZWNiYTYyNzYwOGVkNGNjODhhMTQ3NzdiMTllOWNlM2I2M2NEa05uV"
    "zRwZUxnN3Z6VVJGMGVOYVE9PUFRSURCQVVHQndnSkNnc01EUTRQRUE9PQ==";
// Key bytes 0x64..0x83 and the envelope of "secret" under them.
constexpr std::string_view kBase64Key = "base64:ZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXp7fH1+f4CBgoM=";
constexpr std::string_view kBase64KeyEnvelope =
    "NTY3ZmVmZTllN2UyOTUwYTE2MzY0OGQ4NWFhZmJjYzRhZTZkNmU1OTM2ZjY5MWRjMDBmNTVjZjAyODJmNDhlNFd6dmc5d"
    "StvQjRwaDFldFdPc3VZM1E9PUFRSURCQVVHQndnSkNnc01EUTRQRUE9PQ==";

// The three texts Split returns: the MAC as hex, and the ciphertext and IV each still in base64,
// as the later Base64Decode calls on value and iv show.
struct Parts {
    std::string mac, value, iv;
};

// Decodes the outer base64 first because Split works on the decoded envelope. A failed split is
// recorded with EXPECT rather than ASSERT, so the caller's later checks still run.
Parts SplitEnvelope(const Encrypter& e, std::string_view envelope) {
    Parts p;
    EXPECT_TRUE(e.Split(Base64Decode(envelope), p.mac, p.value, p.iv));
    return p;
}

TEST(Cipher, OpensEnvelopesOfAnIndependentImplementation) {
    Encrypter e;
    // The 54-character key text is used as it stands, unlike the base64: form below.
    ASSERT_TRUE(e.Init(kKey54));
    EXPECT_EQ(e.Decrypt(kEnvelope16), "Kelvari envelope");
    EXPECT_EQ(e.Decrypt(kEnvelope15), "fifteen bytes!!");

    Encrypter b;
    ASSERT_TRUE(b.Init(kBase64Key));
    // The base64: prefix makes Init decode the rest of the text, giving the 32 bytes 0x64..0x83
    // rather than the characters of the text itself.
    ASSERT_EQ(b.Key().size(), 32u);
    EXPECT_EQ(static_cast<unsigned char>(b.Key().front()), 0x64);
    EXPECT_EQ(static_cast<unsigned char>(b.Key().back()), 0x83);
    EXPECT_EQ(b.Decrypt(kBase64KeyEnvelope), "secret");
}

TEST(Cipher, TheMacUsesTheWholeKeyAndAesItsFirst32Bytes) {
    Encrypter e;
    ASSERT_TRUE(e.Init(kKey54));
    // Same first 32 bytes, different tail: AES would agree, the MAC does not.
    std::string otherTail(kKey54.substr(0, 32));
    // Adding 22 bytes to the first 32 keeps the total at 54, so only the content of the tail
    // differs from kKey54.
    otherTail += std::string(22, 'z');
    EXPECT_EQ(e.DecryptWith(kEnvelope16, otherTail), "");
    // Same 54 bytes as the envelope's key but cut to 32: the MAC fails too.
    EXPECT_EQ(e.DecryptWith(kEnvelope16, kKey54.substr(0, 32)), "");
    // The same envelope opens with the full 54 bytes, so both failures above come from the MAC key
    // alone.
    EXPECT_EQ(e.DecryptWith(kEnvelope16, kKey54), "Kelvari envelope");
}

TEST(Cipher, EnvelopeLayoutAndFullPaddingBlock) {
    Encrypter e;
    ASSERT_TRUE(e.Init(kKey54));
    // The IV text is the base64 of 16 bytes, ceil(16/3)*4 = 24 characters, and a SHA-256 MAC in
    // hex is 32*2 = 64 characters.
    EXPECT_EQ(e.IvTextLength(), 24u);
    EXPECT_EQ(e.MacTextLength(kKey54), 64u);
    struct Case {
        std::string plain;
        std::size_t cipherBytes;
    };
    // Padding always adds bytes: 16 bytes grow to 32 (a whole padding block), 15 bytes and 1 byte
    // each fill one block of 16, and 1000 bytes round up to 63*16 = 1008.
    for (const Case& c : {Case{std::string(16, 'a'), 32}, Case{std::string(15, 'a'), 16},
                          Case{"x", 16}, Case{std::string(1000, 'q'), 1008}}) {
        std::string envelope = e.Encrypt(c.plain);
        ASSERT_FALSE(envelope.empty());
        Parts p = SplitEnvelope(e, envelope);
        // Recomputing the MAC over iv and value with the whole key must give the stored text, and
        // that text must be lowercase hex.
        EXPECT_EQ(p.mac, e.Mac(p.iv, p.value, kKey54));
        EXPECT_EQ(p.mac.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(Base64Decode(p.value).size(), c.cipherBytes) << c.plain.size();
        std::string iv = Base64Decode(p.iv);
        ASSERT_EQ(iv.size(), 16u);
        // No zero byte in the IV, which agrees with RandomBytes never drawing zero, as the last
        // test checks.
        EXPECT_EQ(iv.find('\0'), std::string::npos);
        EXPECT_EQ(e.Decrypt(envelope), c.plain);
    }
    // Two envelopes of the same text differ by their IV.
    EXPECT_NE(e.Encrypt("same"), e.Encrypt("same"));
    // An empty text gives an empty envelope, the same result as a failure.
    EXPECT_EQ(e.Encrypt(""), "");
}

TEST(Cipher, AnyDamageMakesTheEnvelopeFail) {
    Encrypter e;
    ASSERT_TRUE(e.Init(kKey54));
    Parts p = SplitEnvelope(e, kEnvelope16);
    // Swaps one character for 'A', or an 'A' for 'B', so the length and layout stay the same and
    // only the content changes.
    auto flip = [](std::string s, std::size_t at) {
        s[at] = s[at] == 'A' ? 'B' : 'A';
        return s;
    };
    // The damage covers the content of each part, an empty ciphertext, a missing IV, an envelope
    // cut short or ending in a newline, an empty text and a text that is no base64. Each must
    // decrypt to empty.
    const std::string damaged[] = {
        Base64Encode(Encrypter::Compose(p.iv, flip(p.value, 5), p.mac)),
        Base64Encode(Encrypter::Compose(flip(p.iv, 3), p.value, p.mac)),
        Base64Encode(Encrypter::Compose(p.iv, p.value, flip(p.mac, 0))),
        Base64Encode(Encrypter::Compose(p.iv, "", p.mac)),
        Base64Encode(p.mac + p.value),
        std::string(kEnvelope16.substr(0, kEnvelope16.size() - 4)),
        std::string(kEnvelope16) + "\n",
        "",
        "not base64 at all",
    };
    for (const std::string& envelope : damaged)
        EXPECT_EQ(e.Decrypt(envelope), "") << envelope;
    std::string value;
    std::string iv;
    // Open checks the envelope with an explicit key. It hands back the ciphertext still in base64
    // but the IV decoded to raw bytes, as the two checks after it show.
    EXPECT_FALSE(e.Open(damaged[0], kKey54, value, iv));
    EXPECT_TRUE(e.Open(kEnvelope16, kKey54, value, iv));
    EXPECT_EQ(value, p.value);
    EXPECT_EQ(iv, Base64Decode(p.iv));
}

TEST(Cipher, CipherTable) {
    const std::string plain = "The quick brown fox, 快递单号 0123456789";
    // The list includes the lowercase "aes-256-cbc" and the DES-128 and DES-192 names, which must
    // all encrypt and decrypt without the legacy provider.
    for (const char* name :
         {"AES-128-CBC", "AES-192-CBC", "AES-256-CBC", "AES-128-ECB", "AES-256-ECB", "AES-256-OFB",
          "AES-192-CFB", "aes-256-cbc", "DES-192-CBC", "DES-192-ECB", "DES-128-CBC", "DES-128-ECB",
          "DES-192-OFB"}) {
        Encrypter e;
        ASSERT_TRUE(e.Init(kKey54, name)) << name;
        std::string envelope = e.Encrypt(plain);
        ASSERT_FALSE(envelope.empty()) << name;
        EXPECT_EQ(e.Decrypt(envelope), plain) << name;
    }
    // These need the legacy provider: either they work or Init says no.
    for (const char* name : {"DES-64-CBC", "RC2", "RC4"}) {
        Encrypter e;
        // When Init refuses, the encrypter must report that it is not ready and Encrypt must
        // return empty.
        if (!e.Init(kKey54, name)) {
            EXPECT_FALSE(e.IsReady());
            EXPECT_EQ(e.Encrypt(plain), "");
            continue;
        }
        EXPECT_EQ(e.Decrypt(e.Encrypt(plain)), plain) << name;
    }
    // These are refused: a name with no mode, an unsupported mode, a bad key size, an extra
    // suffix, an unknown family, a DES size that is not listed, and an unlisted algorithm.
    for (const char* name : {"", "AES-256", "AES-256-CTS", "AES-100-CBC", "AES-256-CBC-X",
                             "BLOWFISH-128-CBC", "DES-256-CBC", "RC5"}) {
        Encrypter e;
        EXPECT_FALSE(e.Init(kKey54, name)) << name;
    }
    Encrypter noMac;
    // A MAC is required, so HashAlgorithm::None is refused. MD5 works and gives a 16*2 =
    // 32-character hex MAC.
    EXPECT_FALSE(noMac.Init(kKey54, "AES-256-CBC", HashAlgorithm::None));
    Encrypter md5Mac;
    ASSERT_TRUE(md5Mac.Init(kKey54, "AES-256-CBC", HashAlgorithm::Md5));
    EXPECT_EQ(md5Mac.MacTextLength(kKey54), 32u);
    EXPECT_EQ(md5Mac.Decrypt(md5Mac.Encrypt(plain)), plain);
}

TEST(Cipher, EmptyOrUndecodableKeysAreRefused) {
    Encrypter e;
    // An empty key, an empty base64 payload and undecodable base64 all fail, and afterwards the
    // encrypter still encrypts nothing.
    EXPECT_FALSE(e.Init(""));
    EXPECT_FALSE(e.Init("base64:"));
    EXPECT_FALSE(e.Init("base64:***"));
    EXPECT_EQ(e.Encrypt("text"), "");
}

TEST(Cipher, PaddingSchemes) {
    struct Case {
        int scheme;
        std::size_t plainBytes;
        std::size_t cipherBytes;  // 0: the encryption fails
    };
    // Without padding, 15 bytes cannot fill a CBC block and Encrypt fails, while 32 bytes pass
    // unchanged. The raw numbers 7, 1 and 6 give the sizes listed: 5 bytes become 16, and 16 bytes
    // stay at 16.
    const Case cases[] = {
        {kPaddingPkcs7, 16, 32},
        {7, 5, 16},
        {kPaddingAnsiX923, 16, 32},
        {kPaddingIso10126, 3, 16},
        {kPaddingZeros, 15, 16},
        {kPaddingNone, 32, 32},
        {kPaddingNone, 15, 0},
        {1, 16, 16},
        {6, 16, 16},
    };
    for (const Case& c : cases) {
        // A fresh Encrypter for each case, so a padding set for one case never carries into the
        // next.
        Encrypter e;
        ASSERT_TRUE(e.Init(kKey54));
        e.SetPadding(c.scheme);
        std::string plain(c.plainBytes, 'p');
        std::string envelope = e.Encrypt(plain);
        if (c.cipherBytes == 0) {
            EXPECT_EQ(envelope, "") << c.scheme;
            continue;
        }
        ASSERT_FALSE(envelope.empty()) << c.scheme;
        EXPECT_EQ(Base64Decode(SplitEnvelope(e, envelope).value).size(), c.cipherBytes)
            << c.scheme << " " << c.plainBytes;
        // Decrypt uses the same padding setting, so each scheme must strip its own padding back to
        // the exact text.
        EXPECT_EQ(e.Decrypt(envelope), plain) << c.scheme;
    }
    // OFB needs no whole blocks: without padding the ciphertext is as long as the text.
    Encrypter ofb;
    ASSERT_TRUE(ofb.Init(kKey54, "AES-256-OFB"));
    ofb.SetPadding(kPaddingNone);
    std::string envelope = ofb.Encrypt("seven b");
    EXPECT_EQ(Base64Decode(SplitEnvelope(ofb, envelope).value).size(), 7u);
    EXPECT_EQ(ofb.Decrypt(envelope), "seven b");
}

TEST(Cipher, TextRoutinesEncryptLocalBytes) {
    // The key is 32 'k' bytes in the base64: form.
    const std::string key = "base64:" + Base64Encode(std::string(32, 'k'));
    std::string envelope = EncryptText("密码Abc123", key);
    ASSERT_FALSE(envelope.empty());
    // The text is encrypted as local bytes.
    EXPECT_EQ(DecryptText(envelope, key), text::Utf8ToLocal("密码Abc123"));
    // A different key text fails the MAC and gives empty.
    EXPECT_EQ(DecryptText(envelope, "another key"), "");
    // EncryptBytes does no local-text conversion, so these three UTF-8 bytes come back unchanged,
    // and the one-character key "k" is accepted.
    EXPECT_EQ(DecryptText(EncryptBytes("\xE4\xB8\xAD", "k"), "k"), "\xE4\xB8\xAD");
}

TEST(Codecs, Base64) {
    using namespace std::string_view_literals;
    // Covers two '=' signs, one, and none, plus bytes that include zero and 0xFF. The sv literals
    // keep the embedded zero, which a plain char pointer would cut off.
    const std::pair<std::string_view, std::string_view> vectors[] = {
        {"f"sv, "Zg=="sv},
        {"fo"sv, "Zm8="sv},
        {"foo"sv, "Zm9v"sv},
        {"foobar"sv, "Zm9vYmFy"sv},
        {"\xFF\xFE\x00\x01"sv, "//4AAQ=="sv},
    };
    for (auto [bytes, encoded] : vectors) {
        EXPECT_EQ(Base64Encode(bytes), encoded);
        EXPECT_EQ(Base64Decode(encoded), bytes);
    }
    EXPECT_EQ(Base64Encode(""), "");
    // Decoding is strict: missing or short padding, whitespace, padding that is misplaced or
    // repeated, and the URL-safe '-' and '_' all give empty. So does the empty text, the same
    // result as a failure.
    for (const char* bad : {"", "Zg=", "Zg", "Zm9v\n", "Zm9 v", "Z===", "=Zm9", "Zm-v",
                            "Zg==Zg==", "Zm9v====", "Zm_v"}) {
        EXPECT_EQ(Base64Decode(bad), "") << bad;
    }
}

TEST(Codecs, HexAndDigests) {
    // The second argument selects uppercase and the third puts a space between bytes. By default
    // the text is lowercase with no separator.
    EXPECT_EQ(HexText("\x0A\xFF", true, true), "0A FF");
    EXPECT_EQ(HexText("\x0A\xFF"), "0aff");
    EXPECT_EQ(HexText("\x0A\xFF", false, true), "0a ff");
    EXPECT_EQ(HexText(""), "");

    EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Md5Hex("The quick brown fox jumps over the lazy dog"),
              "9e107d9d372bb6826bd81d3542a419d6");
    // Md5Hex and Hash return empty for empty input rather than the digest of zero bytes, so empty
    // always means no result.
    EXPECT_EQ(Md5Hex(""), "");
    EXPECT_EQ(HexText(Hash(HashAlgorithm::Sha256, "abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Hash(HashAlgorithm::Sha256, ""), "");
    EXPECT_EQ(Hash(HashAlgorithm::None, "abc"), "");
    // RFC 4231, test case 2.
    EXPECT_EQ(HexText(Hmac(HashAlgorithm::Sha256, "what do ya want for nothing?", "Jefe")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(Codecs, RandomBytesCoverOneTo255) {
    EXPECT_EQ(RandomBytes(0), "");
    // Zero and negative counts both give empty.
    EXPECT_EQ(RandomBytes(-3), "");
    EXPECT_EQ(RandomBytes(1).size(), 1u);
    std::string bytes = RandomBytes(20000);
    ASSERT_EQ(bytes.size(), 20000u);
    std::set<unsigned char> seen(bytes.begin(), bytes.end());
    // Zero never appears, which keeps IVs free of zero bytes.
    EXPECT_EQ(seen.count(0), 0u);
    // With 20000 draws every one of the 255 values shows up (missing one: about 1e-31).
    EXPECT_EQ(seen.size(), 255u);
}

}  // namespace
}  // namespace kelvari::api
