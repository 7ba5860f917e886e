// Agent branding, notices, the update check and plugins end to end.
#include <filesystem>

#include "core/api/cipher.h"
#include "core/api/json_value.h"
#include "core/http/http_fetch.h"
#include "service/pictures.h"
#include "service_fixture.h"
#include "support/answers.h"
#include "support/temp_dir.h"

namespace kelvari::service {
namespace {

using api::kProductWord;

// Each test gets its own temporary folder in `files`, where the pictures and packages handed to
// admin commands are written; it lasts as long as the fixture.
class ProductTest : public ServiceTest {
protected:
    // Writes a generated badge picture of `size` and `colour` into `files` and returns its path,
    // so the admin command and the later byte comparisons read the same file.
    std::string WritePicture(const std::string& name, std::uint32_t colour, int size) {
        std::string path = files.File(name);
        testing::WriteFileBytes(path, BadgePng(size, colour));
        return path;
    }

    // Fails with the command's own output when it exits non-zero. Because this is an ASSERT inside
    // a void helper, the failure returns only from this helper, so the test keeps running.
    void Admin(const std::vector<std::string>& args) {
        auto result = service.Admin(args);
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }

    testing::TempDir files;
};

TEST_F(ProductTest, AgentBrandingWithPictures) {
    std::string logo = WritePicture("logo.png", 0x1890FF, 40);
    Admin({"set-agent", "--name", "星河", "--url", "https://www.example.com/", "--qq",
           "客服:10001,10002", "--logo", logo});
    api::Answer<api::AgentInfo> answer = client.GetAgent("星河");
    ASSERT_TRUE(AnswerOk(answer));
    api::AgentInfo agent = answer.Value();
    EXPECT_EQ(agent.name, "星河");
    EXPECT_EQ(agent.webAddress, "https://www.example.com/");
    EXPECT_EQ(agent.qq, "客服:10001,10002");
    EXPECT_EQ(agent.logo, testing::ReadFileBytes(logo));
    // No `--icon` was given, so the agent's icon comes back as the same bytes as its logo.
    EXPECT_EQ(agent.icon, agent.logo);  // no icon of its own

    std::string icon = WritePicture("icon.png", 0xFF0000, 16);
    // This second `set-agent` passes only the name and an icon. The checks below show that the URL
    // and logo from the first call stay, so each call changes only the fields it names.
    Admin({"set-agent", "--name", "星河", "--icon", icon});
    answer = client.GetAgent("星河");
    ASSERT_TRUE(AnswerOk(answer));
    agent = answer.Value();
    EXPECT_EQ(agent.icon, testing::ReadFileBytes(icon));
    EXPECT_EQ(agent.logo, testing::ReadFileBytes(logo));
    EXPECT_EQ(agent.webAddress, "https://www.example.com/");  // kept

    EXPECT_EQ(client.GetAgent("nobody").Message(), "代理商不存在");

    // A file that is not a picture is refused at the door.
    std::string notPicture = files.File("x.png");
    testing::WriteFileBytes(notPicture, "<html>");
    // The file has a `.png` name but its bytes are not a picture, so the check is on content, not
    // on the extension; the command must exit with 1.
    EXPECT_EQ(service.Admin({"set-agent", "--name", "a", "--logo", notPicture}).exitCode, 1);
}

TEST_F(ProductTest, NoticesForEveryoneAndForTheAgent) {
    Admin({"add-notice", "--message", "全体通知", "--description", "<p>一</p>"});
    Admin({"add-notice", "--message", "星河通知", "--description", "<p>二</p>", "--agent", "星河"});
    Admin({"add-notice", "--message", "别家通知", "--description", "<p>三</p>", "--agent", "别家"});
    // Of the three notices, asking as 星河 returns the one with no agent and 星河's own, in the order
    // they were added; 别家's notice is left out.
    api::Answer<std::vector<api::ServiceNotice>> answer = api::RequestNotifications(client, "星河");
    ASSERT_TRUE(AnswerOk(answer));
    const std::vector<api::ServiceNotice>& notices = answer.Value();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].message, "全体通知");
    EXPECT_EQ(notices[1].message, "星河通知");
    EXPECT_EQ(notices[1].description, "<p>二</p>");

    // With an empty agent, only the notice that names no agent comes back.
    answer = api::RequestNotifications(client, "");
    ASSERT_TRUE(AnswerOk(answer));
    EXPECT_EQ(answer.Value().size(), 1u);
}

TEST_F(ProductTest, UpdateCheckAnswersOnlyWithANewerRelease) {
    // The check answers "" while nothing is published. After 1.3.0 is published it still answers
    // "", so the test holds that 1.3.0 is not newer than `api::kProgramVersion`.
    EXPECT_EQ(client.CheckUpdate(kProductWord, api::kProgramVersion).Value(), "");
    Admin({"publish-release", "--version", "1.3.0", "--package", "old"});
    EXPECT_EQ(client.CheckUpdate(kProductWord, api::kProgramVersion).Value(), "");
    const std::string package = R"({"version":"1.10.0","url":"http://127.0.0.1/p.zip"})";
    Admin(
        {"publish-release", "--version", "1.10.0", "--package", package, "--notes", "修复<问题>"});
    // The published package text is the whole answer. 1.10.0 counts as newer than 1.3.0, so
    // versions are compared part by part as numbers; as plain text, "1.10.0" would sort below
    // "1.3.0".
    EXPECT_EQ(client.CheckUpdate(kProductWord, "1.3.0").Value(), package);
    // An equal version gets "", and so does a product with no releases.
    EXPECT_EQ(client.CheckUpdate(kProductWord, "1.10.0").Value(), "");
    EXPECT_EQ(client.CheckUpdate("Other", "1.0.0").Value(), "");

    std::string notes =
        http::HttpFetch(service.BaseUrl() + "/product/notes?product=Kelvari&agent=%E6%98%9F");
    EXPECT_NE(notes.find("1.10.0"), std::string::npos);
    // Markup in the notes is HTML-escaped on the page, and releases are listed newest first, so
    // 1.10.0 appears before 1.3.0.
    EXPECT_NE(notes.find("修复&lt;问题&gt;"), std::string::npos);  // escaped
    EXPECT_LT(notes.find("1.10.0"), notes.find("1.3.0"));          // newest first
}

TEST_F(ProductTest, PluginPagesAndADownloadThatMatchesItsDigest) {
    std::string package = files.File("package.zip");
    std::string bytes;
    // 20000 bytes of a repeating pattern. Because not every byte is the same, the download
    // comparison and the digest check below mean something.
    for (int i = 0; i < 20000; ++i)
        bytes.push_back(static_cast<char>(i * 7));
    testing::WriteFileBytes(package, bytes);
    std::string logo = WritePicture("logo.png", 0x00AA00, 48);
    // Eleven plugins all share one package, with versions 1 to 11; only the first is given a logo.
    for (int i = 1; i <= 11; ++i) {
        std::vector<std::string> args = {"publish-plugin",
                                         "--package",
                                         package,
                                         "--name",
                                         "plugin" + std::to_string(i),
                                         "--title",
                                         "插件" + std::to_string(i),
                                         "--description",
                                         "说明",
                                         "--version",
                                         std::to_string(i),
                                         "--price",
                                         "9.9"};
        if (i == 1)
            args.insert(args.end(), {"--logo", logo});
        Admin(args);
    }

    api::Answer<api::PluginPage> page = client.ListPlugins(kProductWord, 1);
    ASSERT_TRUE(AnswerOk(page));
    // Eleven plugins fill one page of 10, with a next-page URL and a total of 11, and the one left
    // over goes to page 2.
    ASSERT_EQ(page.Value().data.size(), 10u);
    EXPECT_EQ(page.Value().total, 11);
    EXPECT_NE(page.Value().nextPageUrl, "");
    const api::PluginEntry first = page.Value().data[0];
    EXPECT_EQ(first.name, "plugin1");
    EXPECT_EQ(first.title, "插件1");
    // `size` is the package's byte count, and its logo URL serves back the exact logo bytes.
    EXPECT_EQ(first.size, 20000);
    EXPECT_EQ(first.version, 1);
    EXPECT_DOUBLE_EQ(first.price, 9.9);
    EXPECT_EQ(http::HttpFetch(first.logoUrl), testing::ReadFileBytes(logo));
    // A plugin published without a logo has an empty logo URL, not a link.
    EXPECT_EQ(page.Value().data[1].logoUrl, "");

    page = client.ListPlugins(kProductWord, 2);
    ASSERT_TRUE(AnswerOk(page));
    EXPECT_EQ(page.Value().data.size(), 1u);
    // The last page carries an empty next-page URL.
    EXPECT_EQ(page.Value().nextPageUrl, "");

    testing::TempDir target;
    // The returned path is the saved file, named after the plugin's name plus `.zip`. Its bytes
    // must equal the package, and its SHA-256 in hex must equal the listed digest.
    std::string saved = client.DownloadPlugin(first.id, target.path());
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(std::filesystem::path(saved).filename(), "plugin1.zip");
    std::string got = testing::ReadFileBytes(saved);
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(api::HexText(api::Hash(api::HashAlgorithm::Sha256, got)), first.sha256);

    // An unknown id saves nothing and returns "", and page 0 is refused with a message.
    EXPECT_EQ(client.DownloadPlugin(999, target.path()), "");
    EXPECT_EQ(client.ListPlugins(kProductWord, 0).Message(), "页码有误");
}

TEST_F(ProductTest, PicturesAreServedByIdOnly) {
    // A numeric id, an encoded `../` path toward the database file and a non-numeric id must each
    // answer 404. Even id 1 finds no picture in this test's service.
    for (const char* path : {"/image/1", "/image/..%2F..%2Fkelvari.db", "/image/abc"}) {
        std::string headers;
        http::FetchOptions options;
        options.responseHeaders = &headers;
        http::HttpFetch(service.BaseUrl() + path, options);
        EXPECT_EQ(http::StatusCode(headers), 404) << path;
    }
}

}  // namespace
}  // namespace kelvari::service
