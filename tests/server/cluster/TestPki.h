// TestPki: a throw-away certificate authority for one test, made with the openssl
// command in a temporary directory (removed when the object goes): a CA, and
// certificates it signs for the names a test asks (IP:127.0.0.1, DNS:name), usable
// by servers and clients alike. Two TestPki objects are two unrelated CAs: the one
// a test did not trust stands for a forged certificate.
//
// Used by the cluster tests, from the test's thread.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace clustertest {

class TestPki {
public:
    struct Issued {
        std::string cert, key;
    };

    TestPki()
    {
        char tmpl[] = "/tmp/burrow-pki-XXXXXX";
        if (!::mkdtemp(tmpl))
            throw std::runtime_error("cannot make a temporary directory");
        dir_ = tmpl;
        run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + dir_ +
            "/ca.key -out " + dir_ + "/ca.crt -days 2 -subj /CN=burrow-test-ca");
    }
    ~TestPki()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;

    std::string ca() const { return dir_ + "/ca.crt"; }
    const std::string& dir() const { return dir_; }

    // A certificate and key for `names` (a subjectAltName value, "IP:127.0.0.1").
    Issued issue(const std::string& label, const std::string& names)
    {
        const std::string base = dir_ + "/" + label;
        std::ofstream(base + ".ext") << "subjectAltName=" << names << "\nextendedKeyUsage=serverAuth,clientAuth\n";
        run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + base + ".key -out " +
            base + ".csr -subj /CN=" + label);
        run("openssl x509 -req -in " + base + ".csr -CA " + dir_ + "/ca.crt -CAkey " + dir_ +
            "/ca.key -CAcreateserial -days 2 -out " + base + ".crt -extfile " + base + ".ext");
        return {base + ".crt", base + ".key"};
    }

private:
    static void run(const std::string& command)
    {
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
            throw std::runtime_error("openssl failed: " + command);
    }
    std::string dir_;
};

} // namespace clustertest
