/*
 * Checks the parts of the Google sign-in that need no browser, network or keyring: building the
 * authorization URL, judging the callback, encoding the token form, and reading and writing
 * credentials as JSON. The flow tests share one loopback redirect, which goes out in the
 * authorization URL and is what callbacks are compared with. Expected values are mostly literals,
 * so a change in item order, encoding or a size limit shows up as a failed comparison. The tests
 * keep no state between them and can run in any order.
 */
#include "CalendarSources/Google/GoogleCredentials.h"
#include "CalendarSources/Google/GoogleOAuthFlow.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// The callback cases and the encoded URL check spell out this scheme, host, port and path again,
// so a change here has to be repeated there.
const QUrl redirect(QStringLiteral("http://127.0.0.1:49152/oauth/callback"));

// The query's items in order, names and values decoded.
std::vector<std::pair<QString, QString>> items(const QUrl& url)
{
    std::vector<std::pair<QString, QString>> list;
    // The query is cut while still encoded and decoded piece by piece afterwards. Decoded first, a
    // value such as a%26b would bring in a separator of its own and fall apart into two items.
    for (const QString& part : url.query(QUrl::FullyEncoded).split(u'&')) {
        // For a part without an equals sign this is -1, and both halves then become the whole
        // part: a bare "state" is listed as the pair state, state.
        const auto equals = part.indexOf(u'=');
        list.emplace_back(QUrl::fromPercentEncoding(part.left(equals).toUtf8()),
            QUrl::fromPercentEncoding(part.mid(equals + 1).toUtf8()));
    }
    return list;
}

TEST(GoogleOAuthFlow, SecretsAreFortyThreeBase64UrlCharacters)
{
    // Unpadded base64url of 32 bytes takes 43 characters: 256 bits at 6 bits each is 42.67,
    // rounded up. A SHA-256 digest is 32 bytes, so the challenge has this length for whatever
    // verifier it is made from.
    const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    // Repeated because a wrong alphabet shows in some values only: a stray '+' or '/' need not
    // turn up in each string.
    for (int i = 0; i < 20; ++i) {
        const auto flow = GoogleOAuthFlow::make();
        ASSERT_TRUE(flow.hasValue());
        EXPECT_TRUE(form.match(flow->verifier).hasMatch()) << flow->verifier.toStdString();
        EXPECT_TRUE(form.match(flow->state).hasMatch()) << flow->state.toStdString();
        EXPECT_TRUE(form.match(flow->codeChallenge()).hasMatch());
        // The state travels in the authorization URL, while the verifier is kept back until the
        // token request. Equal values would give the verifier away.
        EXPECT_NE(flow->verifier, flow->state);
    }
}

TEST(GoogleOAuthFlow, ChallengeOfTheRfcExample)
{
    // This verifier and its challenge are the published S256 pair, so the hash, the alphabet and
    // the dropped padding are checked against a value this code did not compute. The state plays
    // no part in the challenge.
    const GoogleOAuthFlow flow{.verifier = QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), .state = QStringLiteral("s")};
    EXPECT_EQ(flow.codeChallenge(), QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST(GoogleOAuthFlow, AuthorizationUrlHasNineItemsInNameOrder)
{
    const auto flow = GoogleOAuthFlow::make();
    ASSERT_TRUE(flow.hasValue());
    const QUrl url = flow->authorizationURL(QStringLiteral("1234-abc.apps.googleusercontent.com"), redirect);

    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(url.host(), QStringLiteral("accounts.google.com"));
    EXPECT_EQ(url.path(), QStringLiteral("/o/oauth2/v2/auth"));
    // Compared as an ordered list, so a reordered item fails as well as a changed one. Offline
    // access together with the consent prompt asks Google for a refresh token, without which the
    // provider refuses a sign-in.
    const std::vector<std::pair<QString, QString>> expected{
        {QStringLiteral("access_type"), QStringLiteral("offline")},
        {QStringLiteral("client_id"), QStringLiteral("1234-abc.apps.googleusercontent.com")},
        {QStringLiteral("code_challenge"), flow->codeChallenge()},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("prompt"), QStringLiteral("consent")},
        {QStringLiteral("redirect_uri"), redirect.toString()},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("scope"), QStringLiteral("https://www.googleapis.com/auth/calendar.readonly openid profile email")},
        {QStringLiteral("state"), flow->state},
    };
    EXPECT_EQ(items(url), expected);
    // items() decodes the values and so cannot tell how they were written. The raw text shows that
    // a space becomes %20 rather than '+', while ':' and '/' stay bare in the query.
    const QString encoded = url.toString(QUrl::FullyEncoded);
    EXPECT_TRUE(encoded.contains(QStringLiteral("scope=https://www.googleapis.com/auth/calendar.readonly%20openid%20profile%20email")));
    EXPECT_TRUE(encoded.contains(QStringLiteral("redirect_uri=http://127.0.0.1:49152/oauth/callback&")));
    // The calendar scope URL has 49 characters, then " openid" adds 7, " profile" 8 and " email"
    // 6, which makes 70.
    EXPECT_EQ(QString::fromLatin1(GoogleOAuthFlow::defaultScopes).size(), 70);
    EXPECT_TRUE(QString::fromLatin1(GoogleOAuthFlow::defaultScopes).startsWith(QLatin1String(googleCalendarReadOnlyScope)));
}

TEST(GoogleOAuthFlow, QueryValuesCannotAddParameters)
{
    const GoogleOAuthFlow flow{.verifier = QStringLiteral("v"), .state = QStringLiteral("s")};
    // Left bare, the '&' would start a second prompt item and the '#' would turn the rest of the
    // URL into a fragment. Encoded as %26 and %23, the client ID stays one value and the count
    // stays at nine.
    const QUrl url = flow.authorizationURL(QStringLiteral("a+b&prompt=none#x"), redirect);
    const QString encoded = url.toString(QUrl::FullyEncoded);
    EXPECT_TRUE(encoded.contains(QStringLiteral("client_id=a%2Bb%26prompt%3Dnone%23x&"))) << encoded.toStdString();
    EXPECT_EQ(items(url).size(), 9u);
}

TEST(GoogleOAuthFlow, CallbackValidation)
{
    const QString state = QStringLiteral("expected-state");
    // The longest code accepted. The case that appends one more 'c', making 8193 characters, is
    // refused.
    const QString longCode(8192, u'c');
    struct Case {
        QString callback;
        std::optional<QString> code; // else the failure
        // Read only where `code` is empty, so accepted cases can leave it at the default.
        GoogleFailure failure = GoogleFailure::callback;
    };
    const QString base = QStringLiteral("http://127.0.0.1:49152/oauth/callback?");
    // State and code must each occur exactly once, with names matched by case; an extra name such
    // as scope is let through. State is judged before error, so access_denied with a wrong state
    // reports callback, not cancelled. An error item wins even when it is empty and a code
    // follows. The last four cases change one part of the redirect each: port, path, scheme and
    // host.
    const Case cases[] = {
        {base + "state=expected-state&code=4/abc", QStringLiteral("4/abc")},
        {base + "code=4%2Fabc&state=expected-state&scope=x", QStringLiteral("4/abc")},
        {base + "state=expected-state&code=" + longCode, longCode},
        {base + "state=expected-state&code=" + longCode + "c", std::nullopt},
        {base + "state=expected-state&code=", std::nullopt},
        {base + "state=expected-state", std::nullopt},
        {base + "state=expected-state&code=a&code=b", std::nullopt},
        {base + "state=expected-state&state=expected-state&code=a", std::nullopt},
        {base + "state&code=a", std::nullopt},
        {base + "state=expected-statf&code=a", std::nullopt},
        {base + "State=expected-state&code=a", std::nullopt},
        {base + "state=expected-state&error=access_denied", std::nullopt, GoogleFailure::cancelled},
        {base + "state=expected-state&error=&code=a", std::nullopt, GoogleFailure::cancelled},
        {base + "state=wrong&error=access_denied", std::nullopt, GoogleFailure::callback},
        {QStringLiteral("http://127.0.0.1:49153/oauth/callback?state=expected-state&code=a"), std::nullopt},
        {QStringLiteral("http://127.0.0.1:49152/oauth/other?state=expected-state&code=a"), std::nullopt},
        {QStringLiteral("https://127.0.0.1:49152/oauth/callback?state=expected-state&code=a"), std::nullopt},
        {QStringLiteral("http://localhost:49152/oauth/callback?state=expected-state&code=a"), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = GoogleOAuthFlow::authorizationCode(QUrl(c.callback), redirect, state);
        if (c.code) {
            // Cut to 120 characters, because two of the callbacks carry codes of more than 8000.
            ASSERT_TRUE(result.hasValue()) << c.callback.left(120).toStdString();
            EXPECT_EQ(*result, *c.code);
        } else {
            ASSERT_FALSE(result.hasValue()) << c.callback.left(120).toStdString();
            EXPECT_EQ(result.error(), c.failure) << c.callback.left(120).toStdString();
        }
    }
}

TEST(GoogleOAuthFlow, FormBodyEncodesEverythingButUnreserved)
{
    // The pairs go in as b, a and come out as a, b. Sorting by name gives each form a single
    // spelling, which lets the sign-in tests compare whole request bodies.
    EXPECT_EQ(GoogleOAuthFlow::formBody({{QStringLiteral("b"), QStringLiteral("x y")}, {QStringLiteral("a"), QStringLiteral("1+1")}}),
        "a=1%2B1&b=x%20y");
    // Stricter than the URL query: ':' and '/' are encoded here too, and of the punctuation only
    // '~', '.', '_' and '-' stay as they are.
    EXPECT_EQ(GoogleOAuthFlow::formBody({{QStringLiteral("redirect_uri"), QStringLiteral("http://127.0.0.1:1/o~k._-")}}),
        "redirect_uri=http%3A%2F%2F127.0.0.1%3A1%2Fo~k._-");
    // The character is turned into UTF-8 first, giving the bytes C3 A9, and each byte is then
    // encoded.
    EXPECT_EQ(GoogleOAuthFlow::formBody({{QStringLiteral("n"), QStringLiteral("é")}}), "n=%C3%A9");
}

TEST(GoogleCredentials, ClientResource)
{
    const auto client = GoogleCredentials::fromResourceData(
        R"({"installed":{"client_id":"42-x.apps.googleusercontent.com","client_secret":"shh","project_id":"p"}})");
    ASSERT_TRUE(client.hasValue());
    EXPECT_EQ(*client, (GoogleCredentials{.clientID = QStringLiteral("42-x.apps.googleusercontent.com"), .clientSecret = QStringLiteral("shh")}));

    const auto noSecret = GoogleCredentials::fromResourceData(R"({"installed":{"client_id":"42-x.apps.googleusercontent.com"}})");
    ASSERT_TRUE(noSecret.hasValue());
    // Qt treats a null and an empty QString as equal, so this holds for either.
    EXPECT_EQ(noSecret->clientSecret, QString());

    // Refused in turn: a client ID outside Google's client domain, a web client instead of an
    // installed one, text that is not JSON, and an ID that is a number. They share one failure.
    for (const QByteArray& refused : {QByteArray(R"({"installed":{"client_id":"42-x.example.com"}})"),
             QByteArray(R"({"web":{"client_id":"42-x.apps.googleusercontent.com"}})"), QByteArray("not json"),
             QByteArray(R"({"installed":{"client_id":42}})")}) {
        const auto result = GoogleCredentials::fromResourceData(refused);
        ASSERT_FALSE(result.hasValue()) << refused.toStdString();
        EXPECT_EQ(result.error(), GoogleFailure::credentials);
    }
    // Padding keeps the JSON valid: only the size refuses it.
    QByteArray padded = R"({"installed":{"client_id":"42-x.apps.googleusercontent.com"}})";
    // The limit itself is refused: 65536 bytes fail, and the same text one byte shorter, at 65535,
    // is read.
    padded += QByteArray(65536 - padded.size(), ' ');
    EXPECT_FALSE(GoogleCredentials::fromResourceData(padded).hasValue());
    padded.chop(1);
    EXPECT_TRUE(GoogleCredentials::fromResourceData(padded).hasValue());
}

TEST(GoogleCredentials, TheBuildsResource)
{
    QTemporaryDir bundle;
    ASSERT_TRUE(bundle.isValid());
    EXPECT_FALSE(GoogleCredentials::bundled(ResourceBundle(bundle.path())).has_value());
    QFile file(bundle.filePath(QStringLiteral("GoogleDesktopOAuth.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"installed":{"client_id":"7-b.apps.googleusercontent.com","client_secret":"c"}})");
    // Closing writes out QFile's buffer; the lookup below opens the file by its path and would
    // otherwise find it empty.
    file.close();
    const auto client = GoogleCredentials::bundled(ResourceBundle(bundle.path()));
    ASSERT_TRUE(client.has_value());
    EXPECT_EQ(client->clientID, QStringLiteral("7-b.apps.googleusercontent.com"));
    EXPECT_FALSE(client->refreshToken.has_value());
    EXPECT_FALSE(GoogleCredentials::bundled(ResourceBundle(std::nullopt)).has_value());
}

TEST(GoogleCredentials, StoredForm)
{
    const GoogleCredentials full{
        .clientID = QStringLiteral("id"),
        .clientSecret = QStringLiteral("secret"),
        .accessToken = QStringLiteral("at"),
        .refreshToken = QStringLiteral("rt"),
        .expires = Instant{800000000.5},
        .grantedScopes = std::vector<QString>{QStringLiteral("openid"), QStringLiteral("email")},
        .userProfile = GoogleUserProfile{.sub = QStringLiteral("1"), .email = QStringLiteral("a@b.c"), .email_verified = true},
        .profileCheckedAt = Instant{800000001},
    };
    const auto bytes = full.encoded();
    ASSERT_TRUE(bytes.hasValue());
    const auto back = GoogleCredentials::decoded(*bytes);
    ASSERT_TRUE(back.hasValue());
    EXPECT_EQ(*back, full);

    const auto clientOnly = GoogleCredentials{.clientID = QStringLiteral("id"), .clientSecret = QString()}.encoded();
    // Unset optional fields are left out rather than written as null, but an empty secret is
    // written, because decoding insists on the clientSecret key.
    EXPECT_EQ(*clientOnly, R"({"clientID":"id","clientSecret":""})");
    EXPECT_TRUE(GoogleCredentials::decoded(R"({"clientID":"id","clientSecret":"s","other":1})").hasValue());
    EXPECT_FALSE(GoogleCredentials::decoded(R"({"clientID":"id"})").hasValue());
    // A profile that cannot be read makes the whole item unreadable; it is not dropped to save the
    // rest.
    EXPECT_FALSE(GoogleCredentials::decoded(R"({"clientID":"id","clientSecret":"s","userProfile":{"email":"x"}})").hasValue());
}

} // namespace
} // namespace tarnwick
