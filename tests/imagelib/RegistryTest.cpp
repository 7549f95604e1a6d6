/*
 * Checks the registry that ImageLibManager keeps of image libraries. SetFileName on a library
 * registers it under upper-cased keys in FLibs, FMiniUseLibs and FFullNameLibs, and destroying the
 * registered library removes it from those maps and from FWaitCheckFreeImages. The same manager
 * stores per-file passwords, forwards download requests to a callback set with
 * SetOnAddDownloadImage, and traces the micro-client switch. Traces collects the messages each
 * test checks.
 */
#include "imagelib/ImageLibManager.h"
#include "imagelib/WMImages.h"
#include "imagelib/WZLImages.h"
#include "tests/imagelib/ImageTestUtil.h"

#include <memory>

using TRegistryTest = TImageLibTest;

TEST_F(TRegistryTest, KeysOfAssignedFileNames) {
  struct Case {
    const char* Assigned;
    const char* Stored;
    const char* Key;
    const char* MiniKey;
  };
  const Case Cases[] = {
      {"Data\\\\hat.wzl", "Data\\hat.wzl", "DATA\\HAT.WZL", "DATA\\HAT"},
      {".\\Data\\Items.Data", ".\\Data\\Items.Data", ".\\DATA\\ITEMS", ".\\DATA\\ITEMS"},
      {"Data\\prizes.dAtA", "Data\\prizes.dAtA", "DATA\\PRIZES", "DATA\\PRIZES"},
      {"d:\\\\client\\\\Data\\\\Weapon.wil", "d:\\client\\Data\\Weapon.wil", "D:\\CLIENT\\DATA\\WEAPON.WIL",
       "D:\\CLIENT\\DATA\\WEAPON"},
      {"Data\\npc", "Data\\npc", "DATA\\NPC", "DATA\\NPC"},
  };
  for (const Case& C : Cases) {
    TWZLImages Lib;
    Lib.SetFileName(C.Assigned);
    EXPECT_EQ(Lib.FileName(), C.Stored);
    EXPECT_EQ(ImageLibManager->FLibs.at(C.Key), &Lib) << C.Assigned;
    EXPECT_EQ(ImageLibManager->FMiniUseLibs.at(C.MiniKey), &Lib) << C.Assigned;
    EXPECT_EQ(ImageLibManager->FFullNameLibs.at(UpperCase(C.Stored)), &Lib) << C.Assigned;
  }
}

TEST_F(TRegistryTest, LastLibraryUnderANameIsFoundAndDestroyedOnesAreNot) {
  auto First = std::make_unique<TWZLImages>();
  auto Second = std::make_unique<TWZLImages>();
  // Both names upper-case to the same keys, so the second registration replaces the first in every
  // map.
  First->SetFileName("Data\\Hat.wzl");
  Second->SetFileName("data\\hat.WZL");
  for (const auto* Map : {&ImageLibManager->FLibs, &ImageLibManager->FMiniUseLibs, &ImageLibManager->FFullNameLibs}) {
    ASSERT_EQ(Map->size(), 1u);
    EXPECT_EQ(Map->begin()->second, Second.get());
  }
  First.reset();  // no longer in the maps: nothing to remove
  EXPECT_EQ(ImageLibManager->FLibs.size(), 1u);
  // The queued pointer is removed too when its library is destroyed.
  ImageLibManager->FWaitCheckFreeImages.push_back(Second.get());
  Second.reset();
  EXPECT_TRUE(ImageLibManager->FLibs.empty());
  EXPECT_TRUE(ImageLibManager->FMiniUseLibs.empty());
  EXPECT_TRUE(ImageLibManager->FFullNameLibs.empty());
  EXPECT_TRUE(ImageLibManager->FWaitCheckFreeImages.empty());
}

TEST_F(TRegistryTest, PasswordKeysDropOneLeadingFolderMark) {
  // One leading ".\\" or "\\" is dropped and the key is upper-cased. A second password for the
  // same key replaces the first, so four calls leave three entries. An unknown key gives an empty
  // password.
  ImageLibManager->AddPassWord(".\\Data\\Items.data", "p1");
  ImageLibManager->AddPassWord("\\Data\\Mon.data", "p2");
  ImageLibManager->AddPassWord("Data\\npc.data", "p3");
  ImageLibManager->AddPassWord("Data\\npc.data", "p4");
  EXPECT_EQ(ImageLibManager->PassWordOf(UpperCase("data\\items.DATA")), "p1");
  EXPECT_EQ(ImageLibManager->PassWordOf("DATA\\MON.DATA"), "p2");
  EXPECT_EQ(ImageLibManager->PassWordOf("DATA\\NPC.DATA"), "p4");
  EXPECT_EQ(ImageLibManager->PassWordOf("NOTHING"), "");
  EXPECT_EQ(ImageLibManager->FPassWordList.size(), 3u);
}

TEST_F(TRegistryTest, DownloadRequestsGoToTheCallbackThenTheTrace) {
  // Without a callback, the request is only traced.
  ImageLibManager->AddDownloadImage("Data\\Hat.wzl", 7, false);
  ASSERT_EQ(Traces.size(), 1u);
  EXPECT_EQ(Traces[0], "在没有绑定请求回调下 请求下载文件:Data\\Hat.wzl ,图片序号:7  无效");

  std::vector<std::string> Events;
  // The callback records how many traces existed when it ran. The expected count of 1 shows that
  // it runs before the success trace is added.
  ImageLibManager->SetOnAddDownloadImage([&](const std::string& Name, int32_t Index, bool Important) {
    Events.push_back(Name + "|" + std::to_string(Index) + "|" + (Important ? "1" : "0"));
    Events.push_back("traces before:" + std::to_string(Traces.size()));
  });
  ImageLibManager->AddDownloadImage("Data\\Mon.wzl", 12, true);
  EXPECT_EQ(Events, (std::vector<std::string>{"Data\\Mon.wzl|12|1", "traces before:1"}));
  ASSERT_EQ(Traces.size(), 2u);
  EXPECT_EQ(Traces[1], "请求下载文件:Data\\Mon.wzl ,图片序号:12 。 OK!");
}

TEST_F(TRegistryTest, MicroClientSwitchIsTraced) {
  // The switch starts off, and each change adds one trace.
  EXPECT_FALSE(ImageLibManager->MiniOpend());
  ImageLibManager->SetMiniOpend(true);
  EXPECT_TRUE(ImageLibManager->MiniOpend());
  ImageLibManager->SetMiniOpend(false);
  EXPECT_EQ(Traces, (std::vector<std::string>{"设置微端功能开启", "设置微端功能关闭"}));
}
