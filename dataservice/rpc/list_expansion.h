// What expands the entries of the library's lists (operations.h,
// structs_and_arrays.h) into C++: mapping over an entry's parenthesised
// parameters or elements, the optional documentation text, and an
// operation's C++ signature.
#ifndef ORVA_DATASERVICE_RPC_LIST_EXPANSION_H_
#define ORVA_DATASERVICE_RPC_LIST_EXPANSION_H_

// F applied to each parenthesised item, the results separated by commas
// (ORVA_RPC_MAP) or by nothing (ORVA_RPC_EACH, for declarations); at most
// eight items.
#define ORVA_RPC_MAP(F, ...) ORVA_RPC_MAP_SEP(F, ORVA_RPC_COMMA, __VA_ARGS__)
#define ORVA_RPC_EACH(F, ...) ORVA_RPC_MAP_SEP(F, ORVA_RPC_NOTHING, __VA_ARGS__)
#define ORVA_RPC_COMMA() ,
#define ORVA_RPC_NOTHING()
#define ORVA_RPC_MAP_SEP(F, S, ...) \
  __VA_OPT__(ORVA_RPC_MAP_N(ORVA_RPC_COUNT(__VA_ARGS__), F, S, __VA_ARGS__))
#define ORVA_RPC_COUNT(...) ORVA_RPC_COUNT_(__VA_ARGS__, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define ORVA_RPC_COUNT_(a1, a2, a3, a4, a5, a6, a7, a8, n, ...) n
#define ORVA_RPC_MAP_N(n, F, S, ...) ORVA_RPC_CAT(ORVA_RPC_MAP_, n)(F, S, __VA_ARGS__)
#define ORVA_RPC_CAT(a, b) ORVA_RPC_CAT_(a, b)
#define ORVA_RPC_CAT_(a, b) a##b
#define ORVA_RPC_MAP_1(F, S, p) F p
#define ORVA_RPC_MAP_2(F, S, p, ...) F p S() ORVA_RPC_MAP_1(F, S, __VA_ARGS__)
#define ORVA_RPC_MAP_3(F, S, p, ...) F p S() ORVA_RPC_MAP_2(F, S, __VA_ARGS__)
#define ORVA_RPC_MAP_4(F, S, p, ...) F p S() ORVA_RPC_MAP_3(F, S, __VA_ARGS__)
#define ORVA_RPC_MAP_5(F, S, p, ...) F p S() ORVA_RPC_MAP_4(F, S, __VA_ARGS__)
#define ORVA_RPC_MAP_6(F, S, p, ...) F p S() ORVA_RPC_MAP_5(F, S, __VA_ARGS__)
#define ORVA_RPC_MAP_7(F, S, p, ...) F p S() ORVA_RPC_MAP_6(F, S, __VA_ARGS__)
#define ORVA_RPC_MAP_8(F, S, p, ...) F p S() ORVA_RPC_MAP_7(F, S, __VA_ARGS__)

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
