// The registry of dialog classes: turns a four-character class id and a byte
// stream into a new object of the class registered under that id.  Bosses
// know only the class id of the item container that fills their window, and
// the host interface only the class ids of the bosses it opens, so every
// dialog class the module uses is registered here before it is made.
#pragma once

#include <map>

#include "toolbox/MacTypes.h"

class LStream;

class URegistrar {
public:
  // Makes a new object from the stream; the caller owns it.
  typedef void* (*Factory)(LStream* stream);

  URegistrar() = delete;

  // Stores the factory under the id, replacing one stored before.
  static void RegisterClass(UInt32 classID, Factory factory);
  // The object made by the factory registered under the id, from the stream
  // as it stands; null (the stream untouched) when the id is not registered.
  // Exceptions of the factory pass on.
  static void* CreateObject(UInt32 classID, LStream* stream);
  // Whether a factory is stored under the id.
  static bool IsRegistered(UInt32 classID);

private:
  static std::map<UInt32, Factory>& ClassTable();
};

// Registration and factory of one class T.  T names its class id in a
// static constant `kClassID` and has a constructor T(LStream*).
template <class T>
class TRegistrar {
public:
  TRegistrar() = delete;

  static void Register() { URegistrar::RegisterClass(T::kClassID, &CreateFromStream); }

  // A new T made from the stream.  When the constructor throws, nothing is
  // left behind and the exception passes on.
  static void* CreateFromStream(LStream* stream) { return new T(stream); }
};
