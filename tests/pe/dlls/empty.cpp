// A DLL of forwarders only.
