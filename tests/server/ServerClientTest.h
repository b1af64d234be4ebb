#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "FakeServer.h"
#include "core/Messages.h"
#include "core/Paths.h"
#include "server/ServerAPI.h"

// Tests of a server client: an application object, a data folder of their own, and clients
// whose messages and log lines are collected.
class ServerClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    ASSERT_TRUE(dir_.isValid());
    saved_xdg_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir_.path().toUtf8());
    paths_ = std::make_unique<Paths>(dir_.path());
  }
  void TearDown() override { qputenv("XDG_DATA_HOME", saved_xdg_); }

  std::unique_ptr<ServerAPI> Client(const ServerSettings& settings) {
    auto api = std::make_unique<ServerAPI>(messages_, *paths_, settings);
    QObject::connect(api.get(), &ServerAPI::Message, [this](Messages::Message m, QString extra) {
      shown_.push_back(m);
      extras_ << extra;
    });
    QObject::connect(api.get(), &ServerAPI::LogStep,
                     [this](QString line) { log_.push_back(line); });
    return api;
  }
  void Clear() {
    shown_.clear();
    extras_.clear();
    log_.clear();
  }

  QTemporaryDir dir_;
  QByteArray saved_xdg_;
  std::unique_ptr<Paths> paths_;
  Messages messages_{Messages::kEnglish};
  std::vector<Messages::Message> shown_;
  QStringList extras_;  // the extra text of each message
  QStringList log_;
};
