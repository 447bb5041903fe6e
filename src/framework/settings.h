// Run settings: the company directory, the engine, the user, resources and
// the date of "today", from the environment and the company's tallyport.conf.
//
// Lookup order for a setting NAME: the environment variable TALLYPORT_<NAME>
// (upper case), then "name = value" in <company>/tallyport.conf, then the default.
#ifndef TP_FRAMEWORK_SETTINGS_H_
#define TP_FRAMEWORK_SETTINGS_H_

#include <map>
#include <string>
#include <string_view>

namespace fw {

// The company directory: TALLYPORT_COMPANY, default the working directory.
// Always absolute, without a trailing "/".
std::string company_dir();

// Sets the company directory for this process (tests and tallyport-admin) and
// forgets the cached settings file.
void set_company_dir(const std::string& dir);

// A setting by lower-case name ("db", "layout", "user", "group", "master",
// "keys", "home"); `fallback` when unset.
std::string setting(const std::string& name, const std::string& fallback = "");

// True when the setting `name` is set and equals `value`; `env` is its
// environment variable (TALLYPORT_<NAME>). The same lookup as setting(),
// without building a string: for settings asked on every row.
bool setting_is(const std::string& name, const char* env, std::string_view value);

// The company's database engine: "db" of <company>/tallyport.conf, where
// the company names its database, else TALLYPORT_DB, else "sqlite". ""
// and "sqlite" mean SQLite; anything else is a PostgreSQL connection string.
// An exported TALLYPORT_DB never overrides the company's own: when both are
// set and differ, *conflict (when given) receives a message naming both, and
// the company's own engine is still the one returned.
std::string company_engine(std::string* conflict = nullptr);

// Reads "key = value" lines ('#' starts a comment). Missing file: empty map.
std::map<std::string, std::string> read_conf_file(const std::string& path);

// Writes a settings file, one "key = value" per line. False on failure.
bool write_conf_file(const std::string& path, const std::map<std::string, std::string>& values);

// Resource root (resources/ lives under it): TALLYPORT_HOME, default the
// directory of the running executable.
std::string home_dir();

// Today's date as day, month, four-digit year: TALLYPORT_TODAY (DD/MM/YYYY or
// YYYY-MM-DD) when set, else the system clock.
void today(int* day, int* month, int* year);

// Drops cached settings (after the environment or the conf file changed).
void reset_settings();

}  // namespace fw

#endif  // TP_FRAMEWORK_SETTINGS_H_
