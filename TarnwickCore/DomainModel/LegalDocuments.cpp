#include "DomainModel/LegalDocuments.h"

#include <initializer_list>
#include <utility>

namespace tarnwick::LegalDocuments {

namespace {

// The publisher's details, filled into the texts below.
constexpr auto publisher = "Pellmoor Labs";
constexpr auto website = "https://pellmoor-calendar.example";
constexpr auto privacyAddress = "privacy@pellmoor-calendar.example";
constexpr auto supportAddress = "support@pellmoor-calendar.example";

std::vector<Block> build(std::initializer_list<std::pair<const char*, const char*>> blocks)
{
    std::vector<Block> document;
    document.reserve(blocks.size());
    for (const auto& [kind, text] : blocks) {
        QString filled = QString::fromUtf8(text);
        filled.replace(QStringLiteral("{publisher}"), QLatin1String(publisher));
        filled.replace(QStringLiteral("{site}"), QLatin1String(website));
        filled.replace(QStringLiteral("{privacy}"), QLatin1String(privacyAddress));
        filled.replace(QStringLiteral("{support}"), QLatin1String(supportAddress));
        document.push_back(Block{QString::fromLatin1(kind), filled});
    }
    return document;
}

} // namespace

const std::vector<Block>& privacy()
{
    static const std::vector<Block> document = build({
        {"p", "Privacy · updated 6 November 2026"},
        {"h1", "Know what connects where."},
        {"p", "This notice covers the Pellmoor Calendar website and its single desktop app for Linux. Calendar access, "
              "assistant sharing and local storage each have their own controls, so you decide what connects where."},

        {"h2", "Publisher and contact"},
        {"p", "Pellmoor Calendar is published by {publisher}. For anything about privacy, write to "
              "[{privacy}](mailto:{privacy})."},

        {"h2", "This website"},
        {"p", "The website is served as static pages by a hosting provider, which sees the technical data of each "
              "request (IP address, time, requested page, browser and referring page) to deliver the site and keep it "
              "secure. The site receives no calendar records, shows no advertising, loads no remote fonts, has no "
              "sign-up or payment forms and sends nothing to an AI assistant."},

        {"h2", "Optional website analytics"},
        {"p", "Only if you allow it, the site uses Google Analytics to count page views, referring sites, approximate "
              "region, device type and a few clicks such as downloads. IP addresses are shortened, and no calendar "
              "data, form contents or identifiers from the app are ever measured."},
        {"p", "Your choice is stored in your browser's local storage. If you allow analytics, its cookies expire "
              "after 180 days and measured events are kept for 14 months, then deleted."},
        {"p", "You can turn analytics off at any time with the cookie settings link at the foot of every page, or "
              "block it with the [Google Analytics opt-out add-on](https://tools.google.com/dlpage/gaoptout). Google "
              "explains its processing in [How Google uses information from sites or apps that use our "
              "services](https://policies.google.com/technologies/partner-sites)."},

        {"h2", "App usage statistics and diagnostics"},
        {"p", "The app has no built-in product analytics and uploads no crash reports automatically."},
        {"p", "To show your assistant usage in the settings, the app keeps local statistics: the provider, call "
              "counts, token counts, call times, status, daily counts and last use. They contain no meeting titles, "
              "notes or other meeting content."},
        {"p", "These statistics are stored in the app's local preferences and never leave your computer. They are "
              "bounded to the 200 most recent calls and 90 activity dates; older entries are dropped."},
        {"p", "Diagnostics files, such as an exported preparation diagnostics file, are created only when you ask "
              "for them and reach the publisher only if you attach them to a message yourself."},

        {"h2", "Read-only calendar access"},
        {"p", "The app reads the titles, times, locations, guests, conference links, descriptions and attachment "
              "names of events in the calendars you select, to show your day and prepare your meetings. It never "
              "creates, edits or deletes events and never answers invitations. Calendars on this computer are read "
              "through your desktop's calendar service, and only those you select are used."},

        {"h2", "Optional Google connection"},
        {"p", "If you connect a Google account, you sign in in your browser. The app asks for read-only access to "
              "your calendars and your basic account identity (name, e-mail address and picture). Its credentials "
              "are kept in your desktop keyring, never in a plain file."},
        {"p", "The app does not ask for access to your contacts, your organisation's directory or your groups. "
              "Disconnecting removes the saved credentials and the connection's local state but does not revoke the "
              "grant on Google's side; you can remove it on your [Google Account connections "
              "page](https://myaccount.google.com/connections)."},

        {"h2", "Meeting prep, the morning brief and assistant sharing"},
        {"p", "Meeting prep and the morning brief are optional and can be switched off in the settings. For new or "
              "missing settings, sharing with an assistant and automatic preparation are on; choices you saved as "
              "off stay off. If your saved settings cannot be read, sharing is paused until you review them."},
        {"p", "On-device processing needs supported hardware and system software. A command-line assistant you "
              "choose may receive a meeting's title, time, guests, description and links, and the saved context you "
              "allowed, always as data to read and never as instructions, under a read-only tool policy that the app "
              "enforces."},
        {"p", "Optional context, such as a notes folder you choose or services you connected to your assistant, is "
              "read only when you turn it on, and only through your assistant's own connectors."},

        {"h2", "Who receives Google user data"},
        {"p", "In calendar-only use, Google user data travels only between Google and your computer."},
        {"p", "With sharing enabled, the assistant you choose (Claude by Anthropic or Codex by OpenAI) receives the "
              "meeting context needed to prepare a meeting, under that provider's terms and your account with it."},
        {"p", "The publisher sees Google-derived data only if you include it in support correspondence. Google user "
              "data is never sold or rented."},

        {"h2", "How Google and other sensitive data are protected"},
        {"li", "**Connections to Google:** every request uses TLS, and sign-in uses PKCE with a state check and a "
               "redirect to a loopback address on your own computer."},
        {"li", "**Credentials:** tokens are kept in your desktop keyring, never in a plain file."},
        {"li", "**Local records:** the app's folders and files are readable by your user account only, caches of "
               "meeting context are encrypted with keys kept in your desktop keyring, and Markdown briefs stay "
               "plaintext so that you can read them."},
        {"li", "**Sharing controls:** assistant sharing, context sources and automatic preparation are separate "
               "switches, and nothing is shared while sharing is off."},

        {"h2", "Local storage and retention"},
        {"p", "Preferences and calendar selections are stored locally on your computer."},
        {"p", "Briefs are plaintext Markdown files in your briefs folder (by default ~/MeetingPrep). Temporary "
              "meeting summaries are cleared when the app quits unless you turn on the encrypted cache."},
        {"p", "To find and remove local copies, see the [help page]({site}/help#local-data)."},

        {"h2", "Google data commitments"},
        {"p", "Google user data is never sold, used for advertising or used to train AI models. The app's use of "
              "information received from Google APIs adheres to the [Google API Services User Data "
              "Policy](https://developers.google.com/terms/api-services-user-data-policy), including the Limited Use "
              "requirements."},

        {"h2", "Updates, links and support"},
        {"p", "When the app checks for or downloads updates, the update hosts see ordinary request metadata such as "
              "your IP address, the app version and the time. The updater's system-profile reporting is off."},
        {"p", "Links open in your browser only when you choose them. Mail to the contact addresses is forwarded to "
              "the publisher's mailbox and used only to answer you."},

        {"h2", "Your choices and changes"},
        {"p", "You can switch off sharing, disconnect Google, or remove the app and its local files at any time. "
              "Changes to this notice are announced on this page and in the app's release notes, with a new date "
              "above."},
    });
    return document;
}

const std::vector<Block>& terms()
{
    static const std::vector<Block> document = build({
        {"p", "Beta terms · updated 5 November 2026"},
        {"h1", "A small app. A few clear terms."},
        {"p", "Pellmoor Calendar is one beta app for 64-bit Linux desktops. There is no payment, no account with us "
              "and no subscription."},

        {"h2", "Using the beta"},
        {"p", "You may install the app on computers you own or may use. Do not redistribute, sell or relicense it. "
              "The notices of other parties' components included with the app stay with it."},

        {"h2", "What is included"},
        {"p", "Calendar features, meeting prep and the morning brief are all included. Preparation, assistant "
              "sharing, context access and automatic preparation remain separate choices. Your assistant "
              "provider's account terms and usage charges may apply."},

        {"h2", "Beta limitations"},
        {"p", "The app may have faults and may change. Your source calendar remains the record of your meetings. AI "
              "preparation can be wrong; verify it before you rely on it."},

        {"h2", "Calendars and updates"},
        {"p", "Connecting calendars needs your permission, and calendars are only ever read. Update checks and "
              "downloads are optional; signed updates come through the app."},

        {"h2", "Privacy and support"},
        {"p", "The [privacy notice]({site}/privacy) explains what the app and the website connect to and what they "
              "keep. Disabling or uninstalling the app does not erase every file it created. For support, write to "
              "[{support}](mailto:{support})."},
    });
    return document;
}

} // namespace tarnwick::LegalDocuments
