// What expands the entries of the library's lists (operations.h,
// structs_and_arrays.h) into C++: mapping over an entry's parenthesised
// parameters or elements, the optional documentation text, and an
// operation's C++ signature.
#ifndef ORVA_DATASERVICE_RPC_LIST_EXPANSION_H_
#define ORVA_DATASERVICE_RPC_LIST_EXPANSION_H_

// F applied to each parenthesised item, the results separated by commas
// (ORVA_RPC_MAP) or by nothing (ORVA_RPC_EACH, for declarations), with no
// table of counts: each step expands F on the first item and leaves the
// rest to the next rescan. ORVA_RPC_RESCAN's 256 rescans carry 342 items,
// far beyond any list; a longer one leaves ORVA_RPC_MAP_STEP unexpanded and
// fails to compile.
#define ORVA_RPC_MAP(F, ...) ORVA_RPC_MAP_SEP(F, ORVA_RPC_COMMA, __VA_ARGS__)
#define ORVA_RPC_EACH(F, ...) ORVA_RPC_MAP_SEP(F, ORVA_RPC_NOTHING, __VA_ARGS__)
#define ORVA_RPC_COMMA() ,
#define ORVA_RPC_NOTHING()
#define ORVA_RPC_MAP_SEP(F, S, ...) \
  __VA_OPT__(ORVA_RPC_RESCAN(ORVA_RPC_MAP_STEP(F, S, __VA_ARGS__)))
#define ORVA_RPC_MAP_STEP(F, S, item, ...) \
  F item __VA_OPT__(S() ORVA_RPC_MAP_AGAIN ORVA_RPC_PARENS(F, S, __VA_ARGS__))
#define ORVA_RPC_MAP_AGAIN() ORVA_RPC_MAP_STEP
#define ORVA_RPC_PARENS ()
#define ORVA_RPC_RESCAN(...) \
  ORVA_RPC_RESCAN4(ORVA_RPC_RESCAN4(ORVA_RPC_RESCAN4(ORVA_RPC_RESCAN4(__VA_ARGS__))))
#define ORVA_RPC_RESCAN4(...) \
  ORVA_RPC_RESCAN3(ORVA_RPC_RESCAN3(ORVA_RPC_RESCAN3(ORVA_RPC_RESCAN3(__VA_ARGS__))))
#define ORVA_RPC_RESCAN3(...) \
  ORVA_RPC_RESCAN2(ORVA_RPC_RESCAN2(ORVA_RPC_RESCAN2(ORVA_RPC_RESCAN2(__VA_ARGS__))))
#define ORVA_RPC_RESCAN2(...) \
  ORVA_RPC_RESCAN1(ORVA_RPC_RESCAN1(ORVA_RPC_RESCAN1(ORVA_RPC_RESCAN1(__VA_ARGS__))))
#define ORVA_RPC_RESCAN1(...) __VA_ARGS__

// The optional documentation that may end a parameter or an element, given
// that item's trailing arguments: nothing, or one string literal. The empty
// literal in front makes both cases one literal, "" when the text is absent
// and the text itself when it is there, since adjacent literals join.
#define ORVA_RPC_DOC(...) "" __VA_ARGS__

#define ORVA_RPC_TYPE(Type) ::orva::dataservice::rpc::datatype::Type
// A parameter as a C++ function takes it, and its name alone.
#define ORVA_RPC_ARG(Dir, Type, name, ...) ORVA_RPC_ARG_##Dir(Type) name
#define ORVA_RPC_ARG_In(Type) ORVA_RPC_TYPE(Type)::Arg
#define ORVA_RPC_ARG_Out(Type) ORVA_RPC_TYPE(Type)::Value&
#define ORVA_RPC_ARG_NAME(Dir, Type, name, ...) name
// The C++ declaration of an operation, without what precedes or follows it.
#define ORVA_RPC_SIGNATURE(Name, Result, ...) \
  ORVA_RPC_TYPE(Result)::Value Name(ORVA_RPC_MAP(ORVA_RPC_ARG, __VA_ARGS__))

// Declares the operations of a list in a class that implements them.
#define ORVA_RPC_DECLARE_OVERRIDE(Name, Result, Uid, Doc, ...) \
  ORVA_RPC_SIGNATURE(Name, Result, __VA_ARGS__) override;

#endif  // ORVA_DATASERVICE_RPC_LIST_EXPANSION_H_
