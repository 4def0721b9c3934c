// The core's side of the settings window: its event bits, the Save steps,
// login and logout against the Corvex service, the prompt after a used-up
// trial and the settings-only mode.
#include <thread>

#include "app/app.h"
#include "app/runloop.h"
#include "appkit/appkit.h"
#include "settings/settings.h"

namespace app {

namespace {

constexpr auto kLoginDeadline = std::chrono::seconds(15);
constexpr auto kLogoutDeadline = std::chrono::seconds(5);
constexpr auto kConfigModePass = Millis(50);

// The login task: log in, then read the balance; the outcome goes to the
// login queue (waiting while it is full).
void startLoginTask(std::string baseURL, std::string email, std::string password,
                    std::string deviceID, std::shared_ptr<LoginQueue> logins) {
  std::thread([baseURL = std::move(baseURL), email = std::move(email),
               password = std::move(password), deviceID = std::move(deviceID),
               logins = std::move(logins), busy = TaskToken()] {
    loginResult r;
    r.email = email;
    base::Context ctx = base::Context::WithTimeout(base::Context::Background(), kLoginDeadline);
    llm::Tokens t = llm::Login(ctx, baseURL, email, password, deviceID);
    ctx.Cancel();
    r.access = t.accessToken;
    r.refresh = t.refreshToken;
    // The password stays in this task: an answer that echoes it is masked
    // before the error leaves.
    r.err = base::MaskError(t.err, {password});
    if (!r.err) {
      base::Context bctx =
          base::Context::WithTimeout(base::Context::Background(), kLoginDeadline);
      base::Result<std::int64_t> b = llm::Balance(bctx, baseURL, r.access);
      bctx.Cancel();
      if (b.ok()) r.balance = b.value;  // else the balance stays unknown
    }
    logins->Send(std::move(r));
  }).detach();
}

// The logout task: tells the service, with a 5 s deadline; only a failure is
// written, the local logout stands either way.
// secrets: the login's secrets as they were before the local logout
// cleared them, masked in that line.
void startLogoutTask(OutputPtr out, std::string baseURL, std::string token,
                     std::vector<std::string> secrets) {
  secrets.push_back(token);
  std::thread([out = std::move(out), baseURL = std::move(baseURL), token = std::move(token),
               secrets = std::move(secrets), busy = TaskToken()] {
    base::Context ctx = base::Context::WithTimeout(base::Context::Background(), kLogoutDeadline);
    base::Error err = llm::Logout(ctx, baseURL, token);
    ctx.Cancel();
    if (err) out->Log("内置 LLM 注销: " + safeErrText(err, secrets));
  }).detach();
}

// Save: apply the window's fields, save; true when the save worked.
bool applyAndSave(Output& out, config::Config& cfg) {
  settings::Apply(cfg);
  if (base::Error err = config::Save(cfg)) {
    out.Log("保存失败: " + safeErrText(err, knownSecrets(cfg, nullptr)));
    return false;
  }
  return true;
}

// The current client is the service client while the record no longer
// selects the service.
bool serviceClientOnAnotherProvider(const config::Config& cfg, CompleterRef& ref) {
  if (!std::dynamic_pointer_cast<llm::GrammarClient>(ref.Load())) return false;
  std::lock_guard<config::RecordLock> lock(cfg.mu);
  return !config::IsBuiltin(cfg);
}

}  // namespace

void openSettings(Output& out, config::Config& cfg) {
  if (settings::IsShown()) {
    settings::Activate();
    return;
  }
  printText(out, "打开设置窗口…");
  settings::Show(cfg);
}

void handleUIEvents(const uiEnv& env, int ev) {
  Output& out = *env.out;
  config::Config& cfg = *env.cfg;
  if (ev & appkit::EventHotkey) openSettings(out, cfg);
  if (ev & appkit::EventSettingsProvider) settings::OnProviderChanged();
  if (ev & appkit::EventSettingsTabBasic) settings::OnTabChanged(0);
  if (ev & appkit::EventSettingsTabLLM) settings::OnTabChanged(1);
  if (ev & appkit::EventSettingsSave) {
    if (applyAndSave(out, cfg)) {
      print(out, "配置已保存并热生效: %s\n", config::Path());
      if (env.ref && env.build) storeCompleter(*env.ref, env.build());
    } else if (env.ref && env.build && serviceClientOnAnotherProvider(cfg, *env.ref)) {
      // A failed save keeps the client, except a service client that the
      // applied values have pointed at another provider: it reads its
      // address from the record and would send the service's tokens there.
      storeCompleter(*env.ref, env.build());
    }
    settings::Close();
  }
  if (ev & appkit::EventSettingsCancel) settings::Close();
  if (ev & appkit::EventSettingsLogin) {
    if (settings::LoggedIn()) {
      handleLogout(out, cfg, env.ref, env.build);
    } else {
      startLogin(out, env.cfg, env.logins);
    }
  }
  if (ev & appkit::EventSettingsRegister) appkit::OpenURL(settings::PortalURL());
  if (ev & appkit::EventSettingsQR) settings::OnQR();
}

void startLogin(Output& out, const std::shared_ptr<config::Config>& cfg,
                const std::shared_ptr<LoginQueue>& logins) {
  (void)out;
  settings::LoginFields form = settings::LoginForm();
  if (form.email.empty() || form.password.empty()) {
    settings::SetHint("请输入邮箱和密码");
    return;
  }
  settings::SetHint("登录中…");
  // The password goes only to the service's own address.
  std::string baseURL = serviceBaseURL();
  std::string deviceID = llm::EnsureDeviceID(*cfg);
  startLoginTask(std::move(baseURL), std::move(form.email), std::move(form.password),
                 std::move(deviceID), logins);
}

std::string loginErrText(const base::Error& err) {
  std::string text = base::ErrorText(err);
  std::size_t at = text.rfind("): ");
  if (at == std::string::npos) return "登录失败，请检查网络或稍后重试";
  return text.substr(at + 3);
}

void applyLoginResult(Output& out, config::Config& cfg, const std::function<void()>& action,
                      const loginResult& r) {
  if (r.err) {
    // The task masked the password; the stored secrets are masked here.
    const base::Error masked = base::MaskError(r.err, knownSecrets(cfg, nullptr));
    out.Log("内置 LLM 登录: " + base::OneLine(base::ErrorText(masked)));
    settings::SetHint(base::OneLine(loginErrText(masked)));
    return;
  }
  {
    std::lock_guard<config::RecordLock> lock(cfg.mu);
    cfg.CorvexEmail = r.email;
    cfg.CorvexRefreshToken = r.refresh;
  }
  if (base::Error err = config::Save(cfg)) out.Log("保存失败: " + safeErrText(err, knownSecrets(cfg, nullptr)));
  if (action) action();
  settings::SetLoggedIn(r.email, r.balance);
  settings::SetHint("登录成功");
  printText(out, "内置 LLM 登录成功: " + base::OneLine(r.email, std::string::npos));
}

void handleLogout(Output& out, config::Config& cfg, CompleterRef* ref,
                  const CompleterBuilder& build) {
  std::shared_ptr<llm::GrammarClient> gc;
  if (ref) gc = std::dynamic_pointer_cast<llm::GrammarClient>(ref->Load());
  std::string token = gc ? gc->AccessToken() : "";
  if (!token.empty()) {
    // The token is ended where it is valid: at the service that issued it.
    startLogoutTask(out.shared_from_this(), serviceBaseURL(), token, knownSecrets(cfg, ref));
  }
  if (gc) {
    gc->ClearLogin();
  } else {
    {
      std::lock_guard<config::RecordLock> lock(cfg.mu);
      cfg.CorvexEmail.clear();
      cfg.CorvexRefreshToken.clear();
    }
    (void)config::Save(cfg);
  }
  if (ref && build) storeCompleter(*ref, build());
  settings::SetLoggedOut();
  settings::SetHint("已退出登录");
  printText(out, "已退出内置 LLM 登录");
}

void promptLogin(Output& out, config::Config& cfg) {
  if (settings::IsShown()) {
    settings::Activate();
  } else {
    printText(out, "试用次数已用完，自动打开设置窗口登录…");
    settings::Show(cfg);
  }
  settings::OnTabChanged(1);
}

void runConfigMode(Output& out, LoopClock& clock, const std::shared_ptr<config::Config>& cfg) {
  settings::Show(*cfg);
  print(out, "配置文件: %s\n", config::Path());
  auto logins = std::make_shared<LoginQueue>(kLoginQueueCap);
  base::Wakeup pause;  // never signalled: the pass's sleep
  bool saved = false;
  for (;;) {
    (void)pump();
    int ev = appkit::PollEvents();
    if (ev & appkit::EventSettingsProvider) settings::OnProviderChanged();
    if (ev & appkit::EventSettingsTabBasic) settings::OnTabChanged(0);
    if (ev & appkit::EventSettingsTabLLM) settings::OnTabChanged(1);
    settings::PollProviderSelection();
    if (ev & appkit::EventSettingsLogin) {
      if (settings::LoggedIn()) {
        handleLogout(out, *cfg, nullptr, nullptr);
      } else {
        startLogin(out, cfg, logins);
      }
    }
    if (ev & appkit::EventSettingsRegister) appkit::OpenURL(settings::PortalURL());
    if (ev & appkit::EventSettingsQR) settings::OnQR();
    if (std::optional<loginResult> r = logins->TryRecv()) {
      applyLoginResult(out, *cfg, nullptr, *r);
    }
    if (ev & appkit::EventSettingsSave) {
      if (applyAndSave(out, *cfg)) {
        print(out, "已保存: %s\n", config::Path());
        saved = true;
      }
      settings::Close();
    }
    if (ev & appkit::EventSettingsCancel) settings::Close();
    if (!settings::IsShown()) break;
    clock.Wait(pause, clock.Now() + kConfigModePass);
  }
  if (saved) printText(out, "配置已更新，重新运行 nimbra 生效。");
}

}  // namespace app
