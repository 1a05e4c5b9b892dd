/*
 * Runs sign-in, registration, refresh, restore and logout through AuthRepository against an
 * in-process server, and checks where the session ends up: in the REST client, in the protected
 * store or in the plain preferences. Each test gets its own fixture with a new folder, server and
 * repository, so nothing carries over. Many tests sign in first, then alter a store directly or
 * make a protected write fail, and read the result both through the repository and from the store
 * itself. Most calls are awaited to the end; the logout race keeps its refresh pending on purpose.
 */
#include "features/auth/data/auth_devserver_fixture.h"

#include <QUuid>

using auth_test::AuthDevServerTest;
using auth_test::failureOf;
using orvane::AuthRepository;
using orvane::AuthSession;
using orvane::Json;
using orvane::LoginSource;
using orvane::SignedOutError;
using testing_support::await;

namespace {

const QString kUser = QStringLiteral("demo");
const QString kPassword = QStringLiteral("demo123");
const QString kOaUser = QStringLiteral("oa_sunli");

Json bodyOf(const devserver::RecordedRequest& request) { return Json::parse(request.body.toStdString()); }

using RepositoryTest = AuthDevServerTest;

TEST_F(RepositoryTest, DeviceIdIsMadeOnceAndSentWithEverySignIn) {
    prefs->setString(AuthRepository::kDeviceIdKey, QString());  // a stored empty id is replaced
    await(repo->login(kUser, kPassword, false, false, std::nullopt));
    await(repo->login(kUser, kPassword, false, false, std::nullopt));

    const QString id = prefs->getString(AuthRepository::kDeviceIdKey).value_or(QString());
    // The id is a random UUID in its form without braces: 32 hex digits and 4 hyphens make 36
    // characters, where braces would make 38.
    EXPECT_EQ(QUuid::fromString(id).version(), QUuid::Random);
    EXPECT_EQ(id.size(), 36);
    const auto logins = server.requestsTo(QStringLiteral("/im/auth/login"));
    ASSERT_EQ(logins.size(), 2);
    for (const auto& request : logins) EXPECT_EQ(bodyOf(request)["deviceId"], id.toStdString());
    EXPECT_FALSE(bodyOf(logins[0]).contains("sourceAppId"));  // default source
}

TEST_F(RepositoryTest, SignInStoresSessionProtectedAndTheRememberedLogin) {
    // The two flags are auto-login first and remember-password second; tests that set only one
    // depend on this order.
    const AuthSession session = await(repo->login(kUser, kPassword, true, true, std::nullopt));

    EXPECT_EQ(api->session(), session);
    // Reads the protected store directly, so a session held only by the client would not pass.
    EXPECT_EQ(storedSession(), session);
    const auto saved = await(repo->loadSavedLogin());
    EXPECT_EQ(saved.username, kUser);
    EXPECT_EQ(saved.password, kPassword);
    EXPECT_EQ(saved.sourceAppId, QString());
    EXPECT_TRUE(saved.rememberPassword);
    EXPECT_TRUE(saved.autoLogin);
    EXPECT_TRUE(saved.canAutoLogin());
    // Neither the password nor the token lies in the preferences file in the clear.
    const QString file = prefsFileText();
    EXPECT_FALSE(file.contains(kPassword));
    EXPECT_FALSE(file.contains(session.accessToken()));
}

TEST_F(RepositoryTest, AutoLoginNeedsRememberPassword) {
    await(repo->login(kUser, kPassword, true, true, std::nullopt));
    // Asks for auto-login without a remembered password. The repository turns auto-login off as
    // well, and the password kept by the first sign-in has to be removed, not just ignored.
    await(repo->login(kUser, kPassword, true, false, std::nullopt));

    EXPECT_EQ(prefs->getBool(AuthRepository::kRememberPasswordKey), false);
    EXPECT_EQ(prefs->getBool(AuthRepository::kAutoLoginKey), false);
    EXPECT_EQ(await(secure->read(AuthRepository::kSecurePasswordKey)), std::nullopt);
    EXPECT_EQ(await(repo->loadSavedLogin()).password, QString());
}

TEST_F(RepositoryTest, RememberedSwitchWithoutReadablePasswordReadsAsOff) {
    // Both switches are on but no password was ever stored. Loading reports them as off, because
    // an automatic sign-in would have nothing to send.
    prefs->setBool(AuthRepository::kRememberPasswordKey, true);
    prefs->setBool(AuthRepository::kAutoLoginKey, true);
    const auto saved = await(repo->loadSavedLogin());
    EXPECT_FALSE(saved.rememberPassword);
    EXPECT_FALSE(saved.autoLogin);
    EXPECT_FALSE(saved.canAutoLogin());
}

TEST_F(RepositoryTest, FailedProtectedPasswordWriteFailsTheSignInAndStoresNothing) {
    // A password write that throws must not leave half a login behind: no session, no user name
    // and no auto-login switch.
    secure->failingWrites.insert(AuthRepository::kSecurePasswordKey);
    EXPECT_NE(failureOf(repo->login(kUser, kPassword, true, true, std::nullopt)), nullptr);
    EXPECT_EQ(storedSessionText(), std::nullopt);
    EXPECT_FALSE(prefs->contains(AuthRepository::kUsernameKey));
    EXPECT_FALSE(prefs->contains(AuthRepository::kAutoLoginKey));
}

TEST_F(RepositoryTest, FailedProtectedSessionWriteStillSignsIn) {
    // A failed session write is tolerated, unlike a failed password write. The client holds the
    // session, so the user is signed in, but the next start finds nothing to restore.
    secure->failingWrites.insert(AuthRepository::kSecureSessionKey);
    const AuthSession session = await(repo->login(kUser, kPassword, false, false, std::nullopt));
    EXPECT_EQ(api->session(), session);
    EXPECT_EQ(storedSessionText(), std::nullopt);
}

TEST_F(RepositoryTest, LogoutForgetsTheSessionAndKeepsTheRememberedLogin) {
    // The source id comes with spaces around it; it is trimmed before it is sent and before it is
    // remembered.
    await(repo->login(kOaUser, kPassword, true, true, QStringLiteral(" orvane-oa ")));
    EXPECT_EQ(bodyOf(server.requestsTo(QStringLiteral("/im/auth/login")).last())["sourceAppId"], "orvane-oa");
    // Planted so that logout has a session to clear in the old place too; otherwise a later
    // restore could bring it back.
    prefs->setString(AuthRepository::kLegacySessionKey, QStringLiteral("{}"));
    const QString deviceId = repo->deviceId();
    await(repo->logout());

    EXPECT_EQ(api->session(), std::nullopt);
    EXPECT_EQ(storedSessionText(), std::nullopt);
    EXPECT_FALSE(prefs->contains(AuthRepository::kLegacySessionKey));
    EXPECT_EQ(await(repo->restore()), std::nullopt);
    const auto saved = await(repo->loadSavedLogin());
    EXPECT_EQ(saved.username, kOaUser);
    EXPECT_EQ(saved.password, kPassword);
    EXPECT_EQ(saved.sourceAppId, QStringLiteral("orvane-oa"));
    EXPECT_TRUE(saved.rememberPassword);
    // Logout switches off auto-login but keeps the password, so the next sign-in is filled in yet
    // waits for the user.
    EXPECT_FALSE(saved.autoLogin);
    EXPECT_EQ(repo->deviceId(), deviceId);
}

TEST_F(RepositoryTest, RegistrationResetsTheRememberedLogin) {
    await(repo->login(kOaUser, kPassword, true, true, QStringLiteral("orvane-oa")));
    // Registration takes no remember flags. It replaces the user name and clears the source, both
    // switches and the stored password, which belonged to the earlier account.
    const AuthSession session = await(repo->registerAccount(QStringLiteral("newbie"), QStringLiteral("secret1")));

    EXPECT_EQ(storedSession(), session);
    const auto saved = await(repo->loadSavedLogin());
    EXPECT_EQ(saved.username, QStringLiteral("newbie"));
    EXPECT_EQ(saved.sourceAppId, QString());
    EXPECT_FALSE(saved.rememberPassword);
    EXPECT_FALSE(saved.autoLogin);
    EXPECT_EQ(await(secure->read(AuthRepository::kSecurePasswordKey)), std::nullopt);
}

TEST_F(RepositoryTest, RestoreReadsTheProtectedSessionIntoTheClient) {
    const AuthSession session = await(repo->login(kUser, kPassword, false, false, std::nullopt));
    // A new client and repository over the same two stores play the next start of the program: the
    // session can only come from what was saved.
    orvane::ImApiClient freshApi(server.baseUrl());
    AuthRepository fresh(freshApi, *prefs, *secure);
    EXPECT_EQ(await(fresh.restore()), session);
    EXPECT_EQ(freshApi.session(), session);
}

TEST_F(RepositoryTest, UnusableStoredSessionRestoresAsNoneAndStays) {
    // Four ways to be unusable: no JSON, JSON that is not an object, an object without an access
    // token, and an access token that is not a string. Each gives no session and no exception, and
    // the stored text is left as it was.
    for (const QString& text : {QStringLiteral("not json"), QStringLiteral("[1]"),
                                QStringLiteral("{\"refreshToken\":\"r\"}"), QStringLiteral("{\"accessToken\":5}")}) {
        await(secure->write(AuthRepository::kSecureSessionKey, text));
        EXPECT_EQ(await(repo->restore()), std::nullopt) << text.toStdString();
        EXPECT_EQ(storedSessionText(), text);
        EXPECT_EQ(api->session(), std::nullopt);
    }
}

TEST_F(RepositoryTest, LegacyPlainSessionIsMovedIntoTheProtectedStore) {
    const AuthSession session = issue();
    const QString text = QString::fromStdString(session.toJson().dump());
    prefs->setString(AuthRepository::kLegacySessionKey, text);

    EXPECT_EQ(await(repo->restore()), session);
    // The text moves over unchanged, so even fields the session class does not use would have to
    // survive.
    EXPECT_EQ(storedSessionText(), text);
    EXPECT_FALSE(prefs->contains(AuthRepository::kLegacySessionKey));
    // A second store object reads the file anew, which shows that the removal reached the disk and
    // not just the memory of the first.
    PreferencesStore reread(prefsPath());
    EXPECT_FALSE(reread.contains(AuthRepository::kLegacySessionKey));
    EXPECT_FALSE(prefsFileText().contains(session.accessToken()));
}

TEST_F(RepositoryTest, LegacySessionServesThisStartWhenTheProtectedWriteFails) {
    const AuthSession session = issue();
    prefs->setString(AuthRepository::kLegacySessionKey, QString::fromStdString(session.toJson().dump()));
    secure->failingWrites.insert(AuthRepository::kSecureSessionKey);

    // The caller still gets the session for this run, although no protected copy could be made.
    EXPECT_EQ(await(repo->restore()), session);
    // The token does not stay in the clear either way.
    EXPECT_FALSE(prefs->contains(AuthRepository::kLegacySessionKey));
}

TEST_F(RepositoryTest, ProtectedSessionWinsOverALegacyCopyUntilTheNextSave) {
    const AuthSession stored = await(repo->login(kUser, kPassword, false, false, std::nullopt));
    // The old copy belongs to another user, so the comparison shows which of the two won.
    const QString legacy = QString::fromStdString(issue(QStringLiteral("lina")).toJson().dump());
    prefs->setString(AuthRepository::kLegacySessionKey, legacy);

    EXPECT_EQ(await(repo->restore()), stored);
    EXPECT_EQ(prefs->getString(AuthRepository::kLegacySessionKey), legacy);
    // Restore leaves the old copy alone; a successful save is what clears it.
    EXPECT_TRUE(await(repo->saveSession(stored)));
    EXPECT_FALSE(prefs->contains(AuthRepository::kLegacySessionKey));
}

TEST_F(RepositoryTest, RefreshStoresTheRotatedSession) {
    const AuthSession first = await(repo->login(kUser, kPassword, false, false, std::nullopt));
    const AuthSession next = await(repo->refresh(first));
    EXPECT_NE(next.refreshToken(), first.refreshToken());
    EXPECT_EQ(api->session(), next);
    EXPECT_EQ(storedSession(), next);
}

TEST_F(RepositoryTest, RefreshThatCompletesAfterLogoutStoresNothing) {
    const AuthSession session = await(repo->login(kUser, kPassword, false, false, std::nullopt));
    // The delayed answer keeps the refresh under way long enough for the logout to overtake it.
    server.setDelay(200, QStringLiteral("/im/auth/refresh"));
    auto refreshing = auth_test::startTask(repo->refresh(session));
    // Logging out before the server has the request would test a refresh that starts signed out,
    // not one that finishes so.
    ASSERT_TRUE(testing_support::waitUntil([&] { return refreshRequests() == 1; }));
    await(repo->logout());
    ASSERT_TRUE(testing_support::waitUntil([&] { return refreshing->done; }));

    ASSERT_NE(refreshing->failure, nullptr);
    EXPECT_THROW(std::rethrow_exception(refreshing->failure), SignedOutError);
    EXPECT_EQ(storedSessionText(), std::nullopt);
    EXPECT_EQ(api->session(), std::nullopt);
    EXPECT_EQ(await(repo->restore()), std::nullopt);
}

TEST_F(RepositoryTest, SavedSessionAfterLogoutIsDropped) {
    const AuthSession session = await(repo->login(kUser, kPassword, false, false, std::nullopt));
    await(repo->logout());
    api->setSession(session);  // as the REST client's refresh leaves it
    // The save is refused, and the session is also taken out of the client again, so later
    // requests do not go out signed in.
    EXPECT_FALSE(await(repo->saveSession(session)));
    EXPECT_EQ(storedSessionText(), std::nullopt);
    EXPECT_EQ(api->session(), std::nullopt);
}

TEST_F(RepositoryTest, LoginSourcesComeInServerOrderWithoutTheDefault) {
    QStringList served;
    for (const auto& source : server.data().loginSources()) served << source.appId;
    QStringList sorted = served;
    sorted.sort();
    ASSERT_NE(served, sorted) << "the server's order must not be sorted, or sorting would pass";
    QStringList ids;
    for (const LoginSource& source : await(repo->fetchLoginSources())) ids << source.appId();
    EXPECT_EQ(ids, served);
    QStringList withDefault;
    for (const LoginSource& source : LoginSource::withDefault(await(repo->fetchLoginSources())))
        withDefault << source.appId();
    // The default source is put in front of the server's list, whose own order stays.
    EXPECT_EQ(withDefault, QStringList{LoginSource::kDefaultAppId} + served);
}

TEST_F(RepositoryTest, QrSessionIsStoredWithItsAutoLoginFlag) {
    // Signs in with auto-login off and the password remembered, so the auto-login switch found on
    // at the end can only come from the QR session.
    await(repo->login(kUser, kPassword, false, true, std::nullopt));
    const AuthSession session = issue(QStringLiteral("lina"));
    await(repo->persistDesktopQrSession(session, true));
    EXPECT_EQ(storedSession(), session);
    EXPECT_EQ(api->session(), session);
    EXPECT_EQ(prefs->getBool(AuthRepository::kAutoLoginKey), true);
    EXPECT_EQ(await(repo->loadSavedLogin()).username, kUser);  // the remembered login stays
}

}  // namespace
