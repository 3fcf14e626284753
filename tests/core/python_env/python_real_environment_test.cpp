// One run against the virtual environment the build makes, with a wheel
// built here and no package index.

#include "python_env/python_environment.h"

#include "common/program_run.h"
#include "skills_registry/skill_paths.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

using namespace lumendesk;
using lumendesk::testing::TempHome;
using lumendesk::testing::write_file;

namespace fs = std::filesystem;

namespace {

// Names both the module and the distribution. The requirements file asks for lumendesk-probe,
// which pip treats as the same name, since hyphens and underscores are equal in package names.
constexpr const char* PROBE = "lumendesk_probe";

// Writes a one-module wheel by hand (a wheel is a ZIP with its metadata).
const char* WHEEL_WRITER = R"(
import os, sys, zipfile
out, name, version = sys.argv[1], sys.argv[2], "1.0"
info = f"{name}-{version}.dist-info"
files = {
    f"{name}.py": "ANSWER = 42\n",
    f"{info}/METADATA": f"Metadata-Version: 2.1\nName: {name}\nVersion: {version}\n",
    f"{info}/WHEEL": "Wheel-Version: 1.0\nGenerator: lumendesk-test\nRoot-Is-Purelib: true\nTag: py3-none-any\n",
}
files[f"{info}/RECORD"] = "".join(f"{path},,\n" for path in files) + f"{info}/RECORD,,\n"
with zipfile.ZipFile(os.path.join(out, f"{name}-{version}-py3-none-any.whl"), "w") as wheel:
    for path, text in files.items():
        wheel.writestr(path, text)
)";

Result<ProgramOutcome> run_python(const PythonEnvPaths& paths, std::vector<std::string> arguments)
{
    return run_program({ paths.python_exe, std::move(arguments), {}, std::nullopt });
}

} // namespace

TEST(PythonRealEnvironment, InstallsALocalWheelAndReportsARequirementThatCannotBeFound)
{
    // The environment belongs to the build directory and outlives the test, unlike the temporary
    // home, so whatever is installed here must be removed again.
    const fs::path resource_dir = LUMENDESK_BINARY_DIR;
    PythonEnvPaths paths = python_paths(resource_dir / "resources");
    ASSERT_TRUE(fs::exists(paths.pip_exe)) << "the build makes " << paths.python_dir;

    TempHome home;
    // Keeps pip from looking for a newer version of itself, which would need the network and could
    // add a notice to its output.
    setenv("PIP_DISABLE_PIP_VERSION_CHECK", "1", 1);
    const fs::path wheels = home.path() / "wheels";
    fs::create_directories(wheels);
    // With -c, Python puts "-c" in sys.argv[0], so the folder and the name arrive as argv[1] and
    // argv[2].
    auto built = run_python(paths, { "-c", WHEEL_WRITER, wheels.native(), PROBE });
    // The script may run and still fail, so both levels are checked, and the message is taken from
    // the one that failed.
    ASSERT_TRUE(built && built->succeeded()) << (built ? built->standard_error : built.error().message());
    // A probe left from an interrupted run would satisfy the requirement without an install. The
    // outcome is not asserted, because there may be nothing to remove.
    run_python(paths, { "-m", "pip", "uninstall", "--yes", "--quiet", PROBE }).has_value();

    SkillPaths skills = skill_paths(home.path());
    // With --no-index pip looks only in the folder given by --find-links, where the wheel was just
    // written.
    write_file(skills.skills_dir / "probe-skill" / "requirements.txt",
               "--no-index\n--find-links " + wheels.native() + "\nlumendesk-probe\n");
    // No index and no folder leave pip without a source, so this requirement fails without network
    // access.
    write_file(skills.skills_dir / "lost-skill" / "requirements.txt", "--no-index\nlumendesk-no-such-package\n");

    std::ostringstream out;
    std::ostringstream err;
    auto ready = setup_python_environment(resource_dir, out, err);
    // One skill that cannot be installed does not keep the environment from being ready.
    ASSERT_TRUE(ready) << ready.error().message();
    EXPECT_EQ(*ready, paths.python_exe.native());
    EXPECT_NE(out.str().find("✓ Python verified: Python 3."), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("  ✓ Dependencies installed for probe-skill\n"), std::string::npos) << out.str() << err.str();
    EXPECT_NE(out.str().find("[Python] ✓ Installed dependencies for 1 active Skills\n"), std::string::npos);
    EXPECT_EQ(err.str().rfind("⚠️  Failed to install lost-skill: pip install failed for lost-skill: ", 0), 0u) << err.str();
    EXPECT_NE(err.str().find("lumendesk-no-such-package"), std::string::npos) << err.str();

    // Installed into the environment itself, not the system's base.
    auto imported = run_python(paths, { "-c", "import lumendesk_probe, sys; print(lumendesk_probe.ANSWER, sys.prefix)" });
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->standard_output, "42 " + paths.python_dir.native() + "\n") << imported->standard_error;

    run_python(paths, { "-m", "pip", "uninstall", "--yes", "--quiet", PROBE }).has_value();
    unsetenv("PIP_DISABLE_PIP_VERSION_CHECK");
}
