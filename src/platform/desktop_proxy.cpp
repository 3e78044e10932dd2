/*
 * Gathers the session's proxy settings into one engine::ProxySetup, from environment variables
 * and, when no proxy is named there, from the desktop's own store. The desktop is recognised by
 * the names in XDG_CURRENT_DESKTOP, which lead either to GSettings schemas or to the text of
 * kioslaverc, parsed by the engine. Nothing is kept between calls, so each one sees the settings
 * of that moment. A source that is absent reads as empty values, not as an error.
 */
#include "platform/desktop_proxy.h"

#include <errno.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
namespace {

constexpr const char* kProxyVariables[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                           "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};
constexpr const char* kBypassVariables[] = {"no_proxy", "NO_PROXY"};

// Beyond this, kioslaverc is not a settings file the radio reads whole.
constexpr std::size_t kKdeSettingsLimit = 64 * 1024;

std::string lowered(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// An unset variable and one set to nothing both come back empty, so callers treat them alike.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// XDG_CURRENT_DESKTOP's names, colon separated, lowered.
std::vector<std::string> desktopNames() {
    std::vector<std::string> names;
    const std::string list = lowered(variable("XDG_CURRENT_DESKTOP"));
    std::string_view rest = list;
    // "ubuntu:GNOME", lowered, gives "ubuntu" and "gnome". Without a further colon, substr(0,
    // npos) takes all that remains and the empty view ends the loop.
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        names.emplace_back(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
    return names;
}

// Desktops that keep their proxy in GNOME's settings.
bool gnomeBased(const std::vector<std::string>& names) {
    // "gnome" may stand anywhere in a name, so "gnome-classic" counts too; the other desktops must
    // match the whole name.
    return std::any_of(names.begin(), names.end(), [](const std::string& n) {
        return n.find("gnome") != std::string::npos || n == "unity" || n == "budgie" ||
               n == "cinnamon" || n == "x-cinnamon" || n == "pantheon";
    });
}

bool kde(const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(),
                       [](const std::string& n) { return n.find("kde") != std::string::npos; });
}

// One schema's settings, when the schema is installed: a missing schema or key,
// or a key of another type, reads as its empty value instead of ending the
// program, as GSettings would.
class SchemaSettings {
  public:
    explicit SchemaSettings(const char* id) {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        // TRUE also searches the parent sources, so a schema installed in any of the system's data
        // directories is found. The lookup gives null for an unknown id, and settings_ is then
        // null as well.
        schema_ = source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
        settings_ = schema_ ? g_settings_new_full(schema_, nullptr, nullptr) : nullptr;
    }
    ~SchemaSettings() {
        if (settings_) {
            g_object_unref(settings_);
        }
        if (schema_) {
            g_settings_schema_unref(schema_);
        }
    }
    // The destructor gives back one reference to each object, so a copy would give them back
    // twice.
    SchemaSettings(const SchemaSettings&) = delete;
    SchemaSettings& operator=(const SchemaSettings&) = delete;

    std::string text(const char* key) const {
        std::string out;
        if (GVariant* v = value(key, G_VARIANT_TYPE_STRING)) {
            out = g_variant_get_string(v, nullptr);
            g_variant_unref(v);
        }
        return out;
    }
    int number(const char* key) const {
        int out = 0;
        if (GVariant* v = value(key, G_VARIANT_TYPE_INT32)) {
            out = g_variant_get_int32(v);
            g_variant_unref(v);
        }
        return out;
    }
    bool flag(const char* key) const {
        bool out = false;
        if (GVariant* v = value(key, G_VARIANT_TYPE_BOOLEAN)) {
            out = g_variant_get_boolean(v);
            g_variant_unref(v);
        }
        return out;
    }
    std::vector<std::string> texts(const char* key) const {
        std::vector<std::string> out;
        if (GVariant* v = value(key, G_VARIANT_TYPE_STRING_ARRAY)) {
            gsize count = 0;
            // Only the array is allocated here; the strings still belong to the variant. They must
            // be copied before it is released, and the array is freed with g_free alone.
            const gchar** items = g_variant_get_strv(v, &count);
            out.assign(items, items + count);
            g_free(items);
            g_variant_unref(v);
        }
        return out;
    }

  private:
    // Hands the caller a reference to release with g_variant_unref, or null. The key is looked up
    // in the schema first because g_settings_get_value aborts the program on an unknown one. A
    // non-null settings_ implies a non-null schema_.
    GVariant* value(const char* key, const GVariantType* type) const {
        if (!settings_ || !g_settings_schema_has_key(schema_, key)) {
            return nullptr;
        }
        GVariant* v = g_settings_get_value(settings_, key);
        if (!g_variant_is_of_type(v, type)) {
            g_variant_unref(v);
            return nullptr;
        }
        return v;
    }

    GSettingsSchema* schema_ = nullptr;
    GSettings* settings_ = nullptr;
};

// Everything but the unreserved characters escaped, for a login in an address.
std::string percentEncoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned so that those above 127 are valid for isalnum and index kHex
    // within its range. '@' is 0x40: the high half gives '4', the low half '0', so "p@ss" becomes
    // "p%40ss".
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// "host:port" of one of GNOME's server schemas (IPv6 in brackets); empty when
// it names no host. A port of 0 is the kind's default.
std::string gnomeServer(const SchemaSettings& server) {
    const std::string host = server.text("host");
    if (host.empty()) {
        return {};
    }
    // The brackets keep the address's colons apart from the port's: "::1" with port 8080 gives
    // "[::1]:8080". A host already in brackets is left as it is.
    std::string address =
        host.find(':') != std::string::npos && host.front() != '[' ? "[" + host + "]" : host;
    const int port = server.number("port");
    if (port > 0) {
        address += ":" + std::to_string(port);
    }
    return address;
}

engine::ProxySetup readGnome() {
    engine::ProxySetup setup;
    const SchemaSettings proxy("org.gnome.system.proxy");
    setup.desktop = "GNOME";
    const std::string mode = proxy.text("mode");
    if (mode == "auto") {
        setup.desktopMode = engine::ProxySetup::DesktopMode::Automatic;
        return setup;
    }
    // Covers a missing schema too, whose mode reads as empty; desktopMode then keeps its default.
    if (mode != "manual") {
        return setup;
    }
    setup.desktopMode = engine::ProxySetup::DesktopMode::Manual;
    const SchemaSettings http("org.gnome.system.proxy.http");
    if (const std::string server = gnomeServer(http); !server.empty()) {
        std::string login;
        if (http.flag("use-authentication")) {
            const std::string user = http.text("authentication-user");
            if (!user.empty()) {
                // Both parts are escaped before they are joined, so a ':' or '@' within them
                // cannot be taken for a separator of the address. Without a user name no login is
                // added, whatever the password.
                login = percentEncoded(user) + ":" +
                        percentEncoded(http.text("authentication-password")) + "@";
            }
        }
        setup.desktopHttp = "http://" + login + server;
    }
    if (const std::string server = gnomeServer(SchemaSettings("org.gnome.system.proxy.https"));
        !server.empty()) {
        // The scheme is that of the connection to the proxy, not of the traffic sent through it,
        // hence "http" here as well.
        setup.desktopHttps = "http://" + server;
    }
    setup.desktopSocks = gnomeServer(SchemaSettings("org.gnome.system.proxy.socks"));
    setup.desktopIgnore = proxy.texts("ignore-hosts");
    return setup;
}

std::string kdeSettingsPath() {
    const std::string config = variable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is passed over in favour of HOME, as if it were unset.
    if (!config.empty() && config.front() == '/') {
        return config + "/kioslaverc";
    }
    const std::string home = variable("HOME");
    return home.empty() ? std::string() : home + "/.config/kioslaverc";
}

// The first 64 KiB of kioslaverc, whole lines only (a value cut short is not
// read); empty when there is no such file. Something other than a file there
// (a pipe that nobody writes) is not waited on.
std::string kdeSettingsText() {
    const std::string path = kdeSettingsPath();
    // O_NONBLOCK matters at the open itself, which would otherwise wait for a pipe's writer;
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string text;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        // The one byte beyond the limit tells a file of exactly 65536 bytes, kept whole, from a
        // longer one, which is cut back to its last newline below.
        text.resize(kKdeSettingsLimit + 1);
        std::size_t filled = 0;
        while (filled < text.size()) {
            const ssize_t n = ::read(fd, text.data() + filled, text.size() - filled);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            filled += static_cast<std::size_t>(n);
        }
        text.resize(filled);
    }
    ::close(fd);
    if (text.size() > kKdeSettingsLimit) {
        text.resize(kKdeSettingsLimit);
        const auto lastNewline = text.rfind('\n');
        text.resize(lastNewline == std::string::npos ? 0 : lastNewline + 1);
    }
    return text;
}

}  // namespace

engine::ProxySetup readDesktopProxy() {
    std::map<std::string, std::string> environment;
    for (const char* name : kProxyVariables) {
        if (std::string value = variable(name); !value.empty()) {
            environment.emplace(name, std::move(value));
        }
    }
    // The environment decides alone once it sets a proxy.
    const bool desktopAsked = environment.empty();
    // Read only after desktopAsked is settled: no_proxy on its own names no proxy, so the desktop
    // is still asked.
    for (const char* name : kBypassVariables) {
        if (std::string value = variable(name); !value.empty()) {
            environment.emplace(name, std::move(value));
        }
    }
    engine::ProxySetup setup;
    if (desktopAsked) {
        const std::vector<std::string> names = desktopNames();
        // KDE is tested first and wins when the list names both kinds; a desktop of neither kind
        // leaves the setup at its defaults.
        if (kde(names)) {
            setup = engine::readKdeProxySettings(kdeSettingsText());
        } else if (gnomeBased(names)) {
            setup = readGnome();
        }
    }
    // Must follow the desktop's part, which replaces the whole setup and would wipe an environment
    // stored earlier.
    setup.environment = std::move(environment);
    return setup;
}

}  // namespace platform
