/* Exports Five by ordinal only (dep.def), for probe.dll's ordinal import. */
int __stdcall Five(void) { return 5; }
