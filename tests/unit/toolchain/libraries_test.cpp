// The libraries the library and the board are built on, exercised through the build as it is: on the ARM
// target these run cross-built under the emulator, so a wrong sysroot, ABI or loader shows here first.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iniparser.h>
#include <mqueue.h>
#include <nettle/md2.h>
#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

std::string Hex(const uint8_t* bytes, size_t n) {
  std::string text;
  char pair[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

TEST(LibrariesTest, LibcryptoEncryptsOneAesBlock) {
  // The first block of the AES-128-CBC example of RFC 3602, case 1.
  const std::array<uint8_t, 16> key = {0x06, 0xa9, 0x21, 0x40, 0x36, 0xb8, 0xa1, 0x5b,
                                       0x51, 0x2e, 0x03, 0xd5, 0x34, 0x12, 0x00, 0x06};
  const std::array<uint8_t, 16> iv = {0x3d, 0xaf, 0xba, 0x42, 0x9d, 0x9e, 0xb4, 0x30,
                                      0xb4, 0x22, 0xda, 0x80, 0x2c, 0x9f, 0xac, 0x41};
  const std::string plain = "Single block msg";
  std::array<uint8_t, 16> out{};
  int written = 0;
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  ASSERT_NE(context, nullptr);
  ASSERT_EQ(EVP_EncryptInit_ex(context, EVP_aes_128_cbc(), nullptr, key.data(), iv.data()), 1);
  EVP_CIPHER_CTX_set_padding(context, 0);
  ASSERT_EQ(EVP_EncryptUpdate(context, out.data(), &written, reinterpret_cast<const uint8_t*>(plain.data()), 16), 1);
  EVP_CIPHER_CTX_free(context);
  EXPECT_EQ(written, 16);
  EXPECT_EQ(Hex(out.data(), out.size()), "e353779c1079aeb82708942dbe77181a");
}

TEST(LibrariesTest, NettleDigestsWithMd2) {
  md2_ctx context;
  md2_init(&context);
  md2_update(&context, 3, reinterpret_cast<const uint8_t*>("abc"));
  uint8_t digest[MD2_DIGEST_SIZE];
  md2_digest(&context, sizeof digest, digest);
  EXPECT_EQ(Hex(digest, sizeof digest), "da853b0d3f88d99b30283a69e6ded6bb");
}

TEST(LibrariesTest, IniparserReadsAnInterfaceMap) {
  const char* path = "/tmp/libraries_test.ini";
  FILE* file = std::fopen(path, "w");
  ASSERT_NE(file, nullptr);
  std::fputs("[channel1]\ninterface = eth0\nport = 623\n", file);
  std::fclose(file);
  dictionary* map = iniparser_load(path);
  ASSERT_NE(map, nullptr);
  EXPECT_STREQ(iniparser_getstring(map, "channel1:interface", ""), "eth0");
  EXPECT_EQ(iniparser_getint(map, "channel1:port", 0), 623);
  iniparser_freedict(map);
  std::remove(path);
}

TEST(LibrariesTest, PosixQueuesDeeperThanTenOpenInTheBoardsNamespace) {
  mq_attr attributes{};
  attributes.mq_maxmsg = 16;
  attributes.mq_msgsize = 64;
  const mqd_t queue = mq_open("/mq_libraries_test", O_CREAT | O_EXCL | O_RDWR, 0600, &attributes);
  ASSERT_NE(queue, static_cast<mqd_t>(-1));
  const char message[64] = "sixteen deep";
  for (int i = 0; i < 16; ++i) EXPECT_EQ(mq_send(queue, message, sizeof message, 10), 0);
  char received[64] = {};
  EXPECT_EQ(mq_receive(queue, received, sizeof received, nullptr), static_cast<ssize_t>(sizeof received));
  EXPECT_STREQ(received, "sixteen deep");
  mq_close(queue);
  mq_unlink("/mq_libraries_test");
}

}  // namespace
