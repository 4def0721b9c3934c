// The hand-declared UI Automation interfaces (src/ax/uia_client.h) against
// Wine's uiautomationclient.h (Debian's libwine-dev), an independent
// rendering of the same interface definitions: every declared interface must
// have its methods in the reference's vtable order, and every GUID must
// match. A wrong slot would call the wrong method on Windows, which no test
// running under Wine with our own server could see.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* kReference = "/usr/include/wine/wine/windows/uiautomationclient.h";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string SourceDir() {
  const char* d = std::getenv("NIMBRA_SOURCE_DIR");
  return d ? d : ".";
}

struct Declared {
  std::map<std::string, std::vector<std::string>> methods;  // interface -> slots
  std::map<std::string, std::string> guids;                // IID_x / CLSID_x -> text
};

// Our header: "struct X : public IUnknown {", then one slot per line, either
// AX_UIA_UNUSED(Name) or "virtual HRESULT STDMETHODCALLTYPE Name(".
Declared ParseOurs(const std::string& text) {
  Declared d;
  std::istringstream in(text);
  std::string line, current;
  const std::regex open(R"re(^struct (\w+) : public IUnknown \{)re");
  const std::regex unused(R"re(^\s*AX_UIA_UNUSED\((\w+)\);)re");
  const std::regex method(R"re(^\s*virtual HRESULT STDMETHODCALLTYPE (\w+)\()re");
  const std::regex guid(R"re(k((?:IID|CLSID)_\w+) = ParseGuid\("([0-9a-f-]{36})"\))re");
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, guid)) d.guids[m[1]] = m[2];
    if (std::regex_search(line, m, open)) {
      current = m[1];
      d.methods[current];
    } else if (!current.empty() && (std::regex_search(line, m, unused) ||
                                    std::regex_search(line, m, method))) {
      d.methods[current].push_back(m[1]);
    } else if (line.rfind("};", 0) == 0) {
      current.clear();
    }
  }
  return d;
}

// The reference: "typedef struct XVtbl {" with one
// "(STDMETHODCALLTYPE *Name)(" per slot, IUnknown's three first; GUIDs as
// DEFINE_GUID(IID_X, 0x..., 0x..., 0x..., 0x..,0x.., 0x..,...).
Declared ParseReference(const std::string& text) {
  Declared d;
  std::istringstream in(text);
  std::string line, current;
  const std::regex open(R"re(^typedef struct (\w+)Vtbl \{)re");
  const std::regex slot(R"re(STDMETHODCALLTYPE \*(\w+)\)\()re");
  const std::regex close(R"re(^\} (\w+)Vtbl;)re");
  const std::regex guid(
      R"re(DEFINE_GUID\(((?:IID|CLSID)_\w+), 0x([0-9a-fA-F]{8}), 0x([0-9a-fA-F]{4}), 0x([0-9a-fA-F]{4}), )re"
      R"re(0x(..),0x(..), 0x(..),0x(..),0x(..),0x(..),0x(..),0x(..)\);)re");
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, guid)) {
      std::string g = std::string(m[2]) + "-" + std::string(m[3]) + "-" + std::string(m[4]) + "-" +
                      std::string(m[5]) + std::string(m[6]) + "-";
      for (int i = 7; i <= 12; ++i) g += m[i];
      for (char& c : g) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      d.guids[m[1]] = g;
    }
    if (std::regex_search(line, m, open)) {
      current = m[1];
      d.methods[current];
    } else if (!current.empty() && std::regex_search(line, m, slot)) {
      d.methods[current].push_back(m[1]);
    } else if (std::regex_search(line, m, close)) {
      current.clear();
    }
  }
  return d;
}

TEST(UiaClientHeader, SlotsAndGuidsMatchTheReference) {
  std::string reference_text = ReadFile(kReference);
  ASSERT_FALSE(reference_text.empty())
      << kReference << " is missing: scripts/setup installs libwine-dev";
  std::string ours_text = ReadFile(SourceDir() + "/src/ax/uia_client.h");
  ASSERT_FALSE(ours_text.empty());
  Declared ours = ParseOurs(ours_text);
  Declared ref = ParseReference(reference_text);

  // The interfaces the layer calls are all declared (the parse found them).
  for (const char* name : {"IUIAutomation", "IUIAutomationElement", "IUIAutomationTreeWalker",
                           "IUIAutomationValuePattern", "IUIAutomationTextPattern",
                           "IUIAutomationTextRange", "IUIAutomationTextRangeArray"}) {
    ASSERT_TRUE(ours.methods.count(name)) << name;
    EXPECT_FALSE(ours.methods[name].empty()) << name;
  }
  // Wine 8's header declares the text pattern interfaces only by name; those
  // are checked once a reference that has them is installed. The others must
  // be there.
  for (const char* name : {"IUIAutomation", "IUIAutomationElement", "IUIAutomationTreeWalker",
                           "IUIAutomationValuePattern"}) {
    ASSERT_TRUE(ref.methods.count(name)) << name << " is not in the reference";
  }
  for (const auto& [name, slots] : ours.methods) {
    SCOPED_TRACE(name);
    if (!ref.methods.count(name)) {
      std::printf("not in the reference, unchecked: %s\n", name.c_str());
      continue;
    }
    const std::vector<std::string>& want = ref.methods[name];
    ASSERT_GE(want.size(), 3u + slots.size());
    ASSERT_EQ(want[0], "QueryInterface");
    for (std::size_t i = 0; i < slots.size(); ++i) {
      EXPECT_EQ(slots[i], want[3 + i]) << "slot " << 3 + i;
    }
  }
  ASSERT_EQ(ours.guids.size(), ours.methods.size() + 1);  // every IID and the class id
  for (const auto& [name, text] : ours.guids) {
    if (!ref.guids.count(name)) {
      std::printf("not in the reference, unchecked: %s\n", name.c_str());
      continue;
    }
    EXPECT_EQ(text, ref.guids[name]) << name;
  }
}

}  // namespace
