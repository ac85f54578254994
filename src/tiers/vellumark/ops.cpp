// Operation tables of the device-platform tier. Rows are listed with every
// value written out: within a group they are in ascending verb order, IDs are
// the path's placeholders in order, POST, PUT and PATCH rows take a body, and
// the help is the method and the path with "_id" appended to each placeholder
// other than id, bucket and key.
#include "tiers/vellumark/module.h"

namespace vorn::tiers::vellumark {
namespace {

// The audience is plain data on a row: groups() hands out the rows unfiltered, so this mark is
// what a later filter has to go by. Each table below uses one audience throughout, and the groups
// from provisioning to pki use this one.
constexpr std::string_view kTenant = dispatch::kTenantExternal;
// Marks the rows of the last three groups: factory-registration, governance and internal-model.
// They have tables of their own even where they share an API prefix with a tenant group, so no
// group mixes the two audiences.
constexpr std::string_view kOperator = dispatch::kPlatformOperator;

// Query flags of things-list. Name is the underscore spelling of the parameter and Flag the dashed
// word typed on the command line, so registrar_id is given as --registrar-id. deviceRow takes the
// array as a span, which does not copy it, so it needs static storage and must be declared before
// the table.
constexpr dispatch::QueryFlag kProvisioningThingsListQueries[] = {
    {.Name = "state", .Flag = "state"},
    {.Name = "registrar_id", .Flag = "registrar-id"},
    {.Name = "limit", .Flag = "limit"},
    {.Name = "offset", .Flag = "offset"}};
// Verbs join a resource and an action: things-activate posts to the activate segment below one
// thing. The method, not the verb, decides about the body: things-factory-eligibility and
// things-state are GET rows and take none, while things-factory-completion is a POST and does.
// Literal segments such as inbox and resolve stand where sibling rows have a placeholder, so
// reference-requests-inbox-list takes no identifier and reference-requests-get takes one. Only
// things-list declares query flags; the other list rows offer none.
constexpr dispatch::Op kProvisioningOps[] = {
    deviceRow("access-requests-approve", "POST", "/provisioning/v1/access-requests/{id}/approve",
              kTenant),
    deviceRow("access-requests-decide", "POST", "/provisioning/v1/access-requests/{id}/decide",
              kTenant),
    deviceRow("access-requests-get", "GET", "/provisioning/v1/access-requests/{id}", kTenant),
    deviceRow("access-requests-list", "GET", "/provisioning/v1/access-requests", kTenant),
    deviceRow("access-requests-reject", "POST", "/provisioning/v1/access-requests/{id}/reject",
              kTenant),
    deviceRow("device-deeplinks-create", "POST", "/provisioning/v1/device-deeplinks", kTenant),
    deviceRow("device-deeplinks-delete", "DELETE", "/provisioning/v1/device-deeplinks/{deeplink}",
              kTenant),
    deviceRow("device-deeplinks-list", "GET", "/provisioning/v1/device-deeplinks", kTenant),
    deviceRow("device-deeplinks-redeem-create", "POST", "/provisioning/v1/device-deeplinks/redeem",
              kTenant),
    deviceRow("eligibility-artifacts-create", "POST", "/provisioning/v1/eligibility-artifacts",
              kTenant),
    deviceRow("eligibility-artifacts-delete", "DELETE",
              "/provisioning/v1/eligibility-artifacts/{artifact}", kTenant),
    deviceRow("eligibility-artifacts-get", "GET",
              "/provisioning/v1/eligibility-artifacts/{artifact}", kTenant),
    deviceRow("eligibility-artifacts-list", "GET", "/provisioning/v1/eligibility-artifacts",
              kTenant),
    deviceRow("eligibility-artifacts-redeem-create", "POST",
              "/provisioning/v1/eligibility-artifacts/redeem", kTenant),
    deviceRow("eligibility-grants-approve", "POST",
              "/provisioning/v1/eligibility-grants/{grant}/approve", kTenant),
    deviceRow("eligibility-grants-list", "GET", "/provisioning/v1/eligibility-grants", kTenant),
    deviceRow("eligibility-grants-reject", "POST",
              "/provisioning/v1/eligibility-grants/{grant}/reject", kTenant),
    deviceRow("enrollments-create", "POST", "/provisioning/v1/enrollments", kTenant),
    deviceRow("enrollments-get", "GET", "/provisioning/v1/enrollments/{id}", kTenant),
    deviceRow("enrollments-list", "GET", "/provisioning/v1/enrollments", kTenant),
    deviceRow("factory-registrations-create", "POST", "/provisioning/v1/factory-registrations",
              kTenant),
    deviceRow("factory-registrations-me", "GET", "/provisioning/v1/factory-registrations/me",
              kTenant),
    deviceRow("factory-services-confirm-rotation", "POST",
              "/provisioning/v1/factory-services/{id}/confirm-rotation", kTenant),
    deviceRow("factory-services-create", "POST", "/provisioning/v1/factory-services", kTenant),
    deviceRow("factory-services-delete", "DELETE", "/provisioning/v1/factory-services/{id}",
              kTenant),
    deviceRow("factory-services-expedite-drain", "POST",
              "/provisioning/v1/factory-services/{id}/expedite-drain", kTenant),
    deviceRow("factory-services-get", "GET", "/provisioning/v1/factory-services/{id}", kTenant),
    deviceRow("factory-services-health-check", "POST",
              "/provisioning/v1/factory-services/{id}/health-check", kTenant),
    deviceRow("factory-services-list", "GET", "/provisioning/v1/factory-services", kTenant),
    deviceRow("factory-services-rotate-credentials", "POST",
              "/provisioning/v1/factory-services/{id}/rotate-credentials", kTenant),
    deviceRow("factory-services-update", "PATCH", "/provisioning/v1/factory-services/{id}",
              kTenant),
    deviceRow("identity-blacklist-check-list", "GET", "/provisioning/v1/identity-blacklist/check",
              kTenant),
    deviceRow("identity-blacklist-deltas-list", "GET", "/provisioning/v1/identity-blacklist/deltas",
              kTenant),
    deviceRow("identity-blacklist-list", "GET", "/provisioning/v1/identity-blacklist", kTenant),
    deviceRow("identity-blacklist-snapshot.signed-list", "GET",
              "/provisioning/v1/identity-blacklist/snapshot.signed", kTenant),
    deviceRow("reference-requests-approve", "POST",
              "/provisioning/v1/reference-requests/{request}/approve", kTenant),
    deviceRow("reference-requests-create", "POST", "/provisioning/v1/reference-requests", kTenant),
    deviceRow("reference-requests-delete", "DELETE",
              "/provisioning/v1/reference-requests/{request}", kTenant),
    deviceRow("reference-requests-get", "GET", "/provisioning/v1/reference-requests/{request}",
              kTenant),
    deviceRow("reference-requests-inbox-list", "GET", "/provisioning/v1/reference-requests/inbox",
              kTenant),
    deviceRow("reference-requests-list", "GET", "/provisioning/v1/reference-requests", kTenant),
    deviceRow("reference-requests-reject", "POST",
              "/provisioning/v1/reference-requests/{request}/reject", kTenant),
    deviceRow("registrars-approve", "POST", "/provisioning/v1/registrars/{id}/approve", kTenant),
    deviceRow("registrars-canonical-model", "PUT",
              "/provisioning/v1/registrars/{id}/canonical-model", kTenant),
    deviceRow("registrars-create", "POST", "/provisioning/v1/registrars", kTenant),
    deviceRow("registrars-delete", "DELETE", "/provisioning/v1/registrars/{id}", kTenant),
    deviceRow("registrars-get", "GET", "/provisioning/v1/registrars/{id}", kTenant),
    deviceRow("registrars-list", "GET", "/provisioning/v1/registrars", kTenant),
    deviceRow("registrars-reject", "POST", "/provisioning/v1/registrars/{id}/reject", kTenant),
    deviceRow("registrars-update", "PATCH", "/provisioning/v1/registrars/{id}", kTenant),
    deviceRow("runs-get", "GET", "/provisioning/v1/runs/{id}", kTenant),
    deviceRow("runs-list", "GET", "/provisioning/v1/runs", kTenant),
    deviceRow("state-change-subscriptions-create", "POST",
              "/provisioning/v1/state-change-subscriptions", kTenant),
    deviceRow("state-change-subscriptions-delete", "DELETE",
              "/provisioning/v1/state-change-subscriptions/{id}", kTenant),
    deviceRow("state-change-subscriptions-get", "GET",
              "/provisioning/v1/state-change-subscriptions/{id}", kTenant),
    deviceRow("state-change-subscriptions-list", "GET",
              "/provisioning/v1/state-change-subscriptions", kTenant),
    deviceRow("state-change-subscriptions-test", "POST",
              "/provisioning/v1/state-change-subscriptions/{id}/test", kTenant),
    deviceRow("state-change-subscriptions-update", "PATCH",
              "/provisioning/v1/state-change-subscriptions/{id}", kTenant),
    deviceRow("state-changes-list", "GET", "/provisioning/v1/state-changes", kTenant),
    deviceRow("things-activate", "POST", "/provisioning/v1/things/{thing}/activate", kTenant),
    deviceRow("things-activation-result", "POST",
              "/provisioning/v1/things/{thing}/activation-result", kTenant),
    deviceRow("things-annihilate", "POST", "/provisioning/v1/things/{thing}/annihilate", kTenant),
    deviceRow("things-annihilate-confirm", "POST",
              "/provisioning/v1/things/{thing}/annihilate-confirm", kTenant),
    deviceRow("things-annihilation-result", "POST",
              "/provisioning/v1/things/{thing}/annihilation-result", kTenant),
    deviceRow("things-audit", "GET", "/provisioning/v1/things/{thing}/audit", kTenant),
    deviceRow("things-deactivate", "POST", "/provisioning/v1/things/{thing}/deactivate", kTenant),
    deviceRow("things-deactivation-result", "POST",
              "/provisioning/v1/things/{thing}/deactivation-result", kTenant),
    deviceRow("things-factory-completion", "POST",
              "/provisioning/v1/things/{thing}/factory-completion", kTenant),
    deviceRow("things-factory-eligibility", "GET",
              "/provisioning/v1/things/{thing}/factory-eligibility", kTenant),
    deviceRow("things-factory-handover", "POST", "/provisioning/v1/things/{thing}/factory-handover",
              kTenant),
    deviceRow("things-get", "GET", "/provisioning/v1/things/{thing}", kTenant),
    deviceRow("things-list", "GET", "/provisioning/v1/things", kTenant,
              kProvisioningThingsListQueries),
    deviceRow("things-provision", "POST", "/provisioning/v1/things/{thing}/provision", kTenant),
    deviceRow("things-provisioning-result", "POST",
              "/provisioning/v1/things/{thing}/provisioning-result", kTenant),
    deviceRow("things-resolve-list", "GET", "/provisioning/v1/things/resolve", kTenant),
    deviceRow("things-state", "GET", "/provisioning/v1/things/{thing}/state", kTenant),
};

// Models and software have the full set of create, delete, get, list and update, vendors just
// create and list. models-share and models-software both sit below one model, but the first is a
// POST with a body and the second a GET without one. models-import-create posts to a fixed path
// and needs no identifier. The operator row under the same /registry/v1 prefix is in
// kInternalModelOps.
constexpr dispatch::Op kRegistryOps[] = {
    deviceRow("models-create", "POST", "/registry/v1/models", kTenant),
    deviceRow("models-delete", "DELETE", "/registry/v1/models/{id}", kTenant),
    deviceRow("models-get", "GET", "/registry/v1/models/{id}", kTenant),
    deviceRow("models-import-create", "POST", "/registry/v1/models/import", kTenant),
    deviceRow("models-list", "GET", "/registry/v1/models", kTenant),
    deviceRow("models-share", "POST", "/registry/v1/models/{id}/share", kTenant),
    deviceRow("models-software", "GET", "/registry/v1/models/{id}/software", kTenant),
    deviceRow("models-update", "PATCH", "/registry/v1/models/{id}", kTenant),
    deviceRow("software-create", "POST", "/registry/v1/software", kTenant),
    deviceRow("software-delete", "DELETE", "/registry/v1/software/{id}", kTenant),
    deviceRow("software-get", "GET", "/registry/v1/software/{id}", kTenant),
    deviceRow("software-list", "GET", "/registry/v1/software", kTenant),
    deviceRow("software-update", "PATCH", "/registry/v1/software/{id}", kTenant),
    deviceRow("vendors-create", "POST", "/registry/v1/vendors", kTenant),
    deviceRow("vendors-list", "GET", "/registry/v1/vendors", kTenant),
};

// things-factory-access and things-factory-access-get address the same path and differ in method
// alone, so the -get suffix keeps the verbs distinct. repositories-things-delete takes two
// identifiers, the repository first and then the thing, as they stand in the path. Updates are not
// uniform: repositories-update is a PATCH, while grants-update and scopes-update are PUT rows; all
// three take a body. things-bulk-move has no placeholder and leaves its input to the body.
constexpr dispatch::Op kAccessOps[] = {
    deviceRow("grants-create", "POST", "/access/v1/grants", kTenant),
    deviceRow("grants-delete", "DELETE", "/access/v1/grants/{id}", kTenant),
    deviceRow("grants-get", "GET", "/access/v1/grants/{id}", kTenant),
    deviceRow("grants-list", "GET", "/access/v1/grants", kTenant),
    deviceRow("grants-update", "PUT", "/access/v1/grants/{id}", kTenant),
    deviceRow("repositories-create", "POST", "/access/v1/repositories", kTenant),
    deviceRow("repositories-delete", "DELETE", "/access/v1/repositories/{repository}", kTenant),
    deviceRow("repositories-get", "GET", "/access/v1/repositories/{repository}", kTenant),
    deviceRow("repositories-list", "GET", "/access/v1/repositories", kTenant),
    deviceRow("repositories-things", "POST", "/access/v1/repositories/{repository}/things",
              kTenant),
    deviceRow("repositories-things-delete", "DELETE",
              "/access/v1/repositories/{repository}/things/{thing}", kTenant),
    deviceRow("repositories-update", "PATCH", "/access/v1/repositories/{repository}", kTenant),
    deviceRow("scopes-create", "POST", "/access/v1/scopes", kTenant),
    deviceRow("scopes-delete", "DELETE", "/access/v1/scopes/{scope}", kTenant),
    deviceRow("scopes-get", "GET", "/access/v1/scopes/{scope}", kTenant),
    deviceRow("scopes-list", "GET", "/access/v1/scopes", kTenant),
    deviceRow("scopes-update", "PUT", "/access/v1/scopes/{scope}", kTenant),
    deviceRow("things-bulk-move", "POST", "/access/v1/things/bulk-move", kTenant),
    deviceRow("things-factory-access", "POST", "/access/v1/things/{thing}/factory-access", kTenant),
    deviceRow("things-factory-access-get", "GET", "/access/v1/things/{thing}/factory-access",
              kTenant),
    deviceRow("things-move", "POST", "/access/v1/things/{thing}/move", kTenant),
    deviceRow("things-owner", "GET", "/access/v1/things/{thing}/owner", kTenant),
};

// In HTTP, If-Match asks the server to go ahead only if the entity tag it names still matches.
// Required is left at the struct's default here, while X-Expected-Version further down sets it.
// Only things-update-key offers this flag; things-delete-key does not.
constexpr dispatch::HeaderFlag kAttributesThingsUpdateKeyHeaders[] = {
    {.Name = "If-Match", .Flag = "if-match"}};
// The depth of the path selects what is addressed: a thing, one of its buckets, or one key in a
// bucket. things-get-key with the identifiers t1, shared and color, in that order, requests
// /attributes/v1/things/t1/shared/color. things-query is a POST on a fixed path, so it takes a
// body and no identifier. In things-update-key the empty braces fill the query parameter of
// deviceRow; without them the header array would be matched against that parameter.
constexpr dispatch::Op kAttributesOps[] = {
    deviceRow("things-audit", "GET", "/attributes/v1/things/{thing}/audit", kTenant),
    deviceRow("things-delete-key", "DELETE", "/attributes/v1/things/{thing}/{bucket}/{key}",
              kTenant),
    deviceRow("things-get", "GET", "/attributes/v1/things/{thing}", kTenant),
    deviceRow("things-get-bucket", "GET", "/attributes/v1/things/{thing}/{bucket}", kTenant),
    deviceRow("things-get-key", "GET", "/attributes/v1/things/{thing}/{bucket}/{key}", kTenant),
    deviceRow("things-query", "POST", "/attributes/v1/things/query", kTenant),
    deviceRow("things-update-key", "PUT", "/attributes/v1/things/{thing}/{bucket}/{key}", kTenant,
              {}, kAttributesThingsUpdateKeyHeaders),
};

// helpFlags walks the flags front to back, so this order is also the order in the help: thing-id
// first, cursor last. Narrowing to one thing, scope or namespace has to happen here, because
// /telemetry/v1 has no placeholder.
constexpr dispatch::QueryFlag kTelemetryListQueries[] = {
    {.Name = "thing_id", .Flag = "thing-id"},
    {.Name = "scope_id", .Flag = "scope-id"},
    {.Name = "app_namespace", .Flag = "app-namespace"},
    {.Name = "from", .Flag = "from"},
    {.Name = "to", .Flag = "to"},
    {.Name = "limit", .Flag = "limit"},
    {.Name = "cursor", .Flag = "cursor"}};
// Close to the list flags but not a copy: usage-list adds bucket and max-buckets, drops
// app-namespace, limit and cursor, and puts scope-id before thing-id. bucket is a query flag here,
// whereas in the attributes rows it is a path segment and so an identifier.
constexpr dispatch::QueryFlag kTelemetryUsageListQueries[] = {
    {.Name = "scope_id", .Flag = "scope-id"},
    {.Name = "thing_id", .Flag = "thing-id"},
    {.Name = "bucket", .Flag = "bucket"},
    {.Name = "from", .Flag = "from"},
    {.Name = "to", .Flag = "to"},
    {.Name = "max_buckets", .Flag = "max-buckets"}};
// The group already names the resource, so the verb for /telemetry/v1 itself is the bare list.
// Both rows are GETs without placeholders: they take no identifier and no body, and the query
// flags are their whole input.
constexpr dispatch::Op kTelemetryOps[] = {
    deviceRow("list", "GET", "/telemetry/v1", kTenant, kTelemetryListQueries),
    deviceRow("usage-list", "GET", "/telemetry/v1/usage", kTenant, kTelemetryUsageListQueries),
};

// Used by desired alone; the other twins rows offer no --scope-id.
constexpr dispatch::QueryFlag kTwinsDesiredQueries[] = {{.Name = "scope_id", .Flag = "scope-id"}};
// The flag drops the X- of the header name, so --expected-version fills X-Expected-Version.
// Required is set, which makes helpFlags show it without brackets, and a caller must know the
// version being changed.
constexpr dispatch::HeaderFlag kTwinsDesiredHeaders[] = {
    {.Name = "X-Expected-Version", .Flag = "expected-version", .Required = true}};
// desired is the one row of this tier with a body, a query flag and a header flag at once. Its
// synopsis therefore shows the whole order used by helpFlags: the body choice and
// --idempotency-key, then --scope-id, then --expected-version. The other three rows are GETs that
// need just the thing.
constexpr dispatch::Op kTwinsOps[] = {
    deviceRow("desired", "PATCH", "/twins/v1/{thing}/desired", kTenant, kTwinsDesiredQueries,
              kTwinsDesiredHeaders),
    deviceRow("events", "GET", "/twins/v1/{thing}/events", kTenant),
    deviceRow("get", "GET", "/twins/v1/{thing}", kTenant),
    deviceRow("versions", "GET", "/twins/v1/{thing}/versions", kTenant),
};

// A separate group because its prefix is /attribute-pushes/v1, not /attributes/v1. The verb
// things-get also exists in provisioning and attributes; that causes no clash, since a row is
// addressed by its group and its verb together.
constexpr dispatch::Op kAttributePushesOps[] = {
    deviceRow("things-get", "GET", "/attribute-pushes/v1/things/{thing}", kTenant),
};

// Rules sit directly below /rules/v1, so the verbs carry no resource prefix. create and list share
// one path, and delete, get and update share another; the method alone tells the rows of each path
// apart. update is a PUT, which in HTTP means replacing the resource rather than patching parts of
// it.
constexpr dispatch::Op kRulesOps[] = {
    deviceRow("create", "POST", "/rules/v1", kTenant),
    deviceRow("delete", "DELETE", "/rules/v1/{rule}", kTenant),
    deviceRow("get", "GET", "/rules/v1/{rule}", kTenant),
    deviceRow("list", "GET", "/rules/v1", kTenant),
    deviceRow("update", "PUT", "/rules/v1/{rule}", kTenant),
};

// Adds deploy, stop and validate to the five verbs of kRulesOps. Each posts to a segment below one
// pipeline, so validate also needs a pipeline identifier and cannot be called with a body alone.
// Because the body follows from the method, all three offer the body flags and --idempotency-key,
// as create and update do.
constexpr dispatch::Op kPipelinesOps[] = {
    deviceRow("create", "POST", "/pipelines/v1", kTenant),
    deviceRow("delete", "DELETE", "/pipelines/v1/{pipeline}", kTenant),
    deviceRow("deploy", "POST", "/pipelines/v1/{pipeline}/deploy", kTenant),
    deviceRow("get", "GET", "/pipelines/v1/{pipeline}", kTenant),
    deviceRow("list", "GET", "/pipelines/v1", kTenant),
    deviceRow("stop", "POST", "/pipelines/v1/{pipeline}/stop", kTenant),
    deviceRow("update", "PUT", "/pipelines/v1/{pipeline}", kTenant),
    deviceRow("validate", "POST", "/pipelines/v1/{pipeline}/validate", kTenant),
};

// There is no create, update or delete row: this group reads alarms and changes them only through
// transition. The path of transition does not name a target state, so nothing in the row fixes
// one, and the input is left to the body.
constexpr dispatch::Op kAlarmsOps[] = {
    deviceRow("get", "GET", "/alarms/v1/{alarm}", kTenant),
    deviceRow("list", "GET", "/alarms/v1", kTenant),
    deviceRow("transition", "POST", "/alarms/v1/{alarm}/transition", kTenant),
};

// The same verbs and methods as kRulesOps. The placeholder's name matters beyond the path, because
// the help is derived from it: {sink} is shown as {sink_id}, so renaming it changes text that
// users see.
constexpr dispatch::Op kSinksOps[] = {
    deviceRow("create", "POST", "/sinks/v1", kTenant),
    deviceRow("delete", "DELETE", "/sinks/v1/{sink}", kTenant),
    deviceRow("get", "GET", "/sinks/v1/{sink}", kTenant),
    deviceRow("list", "GET", "/sinks/v1", kTenant),
    deviceRow("update", "PUT", "/sinks/v1/{sink}", kTenant),
};

// Adapters can be created and deleted but have no update row, and streams can only be read.
// streams-consumers, streams-health and streams-schema are GETs below one stream and need its
// identifier, like streams-get; of the stream rows, streams-list alone takes none.
constexpr dispatch::Op kConnectOps[] = {
    deviceRow("adapters-create", "POST", "/connect/v1/adapters", kTenant),
    deviceRow("adapters-delete", "DELETE", "/connect/v1/adapters/{adapter}", kTenant),
    deviceRow("adapters-get", "GET", "/connect/v1/adapters/{adapter}", kTenant),
    deviceRow("adapters-list", "GET", "/connect/v1/adapters", kTenant),
    deviceRow("streams-consumers", "GET", "/connect/v1/streams/{stream}/consumers", kTenant),
    deviceRow("streams-get", "GET", "/connect/v1/streams/{stream}", kTenant),
    deviceRow("streams-health", "GET", "/connect/v1/streams/{stream}/health", kTenant),
    deviceRow("streams-list", "GET", "/connect/v1/streams", kTenant),
    deviceRow("streams-schema", "GET", "/connect/v1/streams/{stream}/schema", kTenant),
};

// The three kinds of profile, instances, models, rigs and templates each have create, delete, get,
// list and update, with PUT for the update. Runs differ: they can be stopped but neither updated
// nor deleted. templates-revisions takes a template's identifier, while template-revisions-get
// takes the revision's own. The template- row sorts before the templates- rows because '-'
// precedes 's'. templates-audiences-delete and templates-publications-update take two identifiers,
// the template first, and the latter is the only PATCH in this table.
constexpr dispatch::Op kSimulationOps[] = {
    deviceRow("actuator-profiles-create", "POST", "/simulation/v1/actuator-profiles", kTenant),
    deviceRow("actuator-profiles-delete", "DELETE", "/simulation/v1/actuator-profiles/{id}",
              kTenant),
    deviceRow("actuator-profiles-get", "GET", "/simulation/v1/actuator-profiles/{id}", kTenant),
    deviceRow("actuator-profiles-list", "GET", "/simulation/v1/actuator-profiles", kTenant),
    deviceRow("actuator-profiles-update", "PUT", "/simulation/v1/actuator-profiles/{id}", kTenant),
    deviceRow("instances-create", "POST", "/simulation/v1/instances", kTenant),
    deviceRow("instances-delete", "DELETE", "/simulation/v1/instances/{id}", kTenant),
    deviceRow("instances-get", "GET", "/simulation/v1/instances/{id}", kTenant),
    deviceRow("instances-list", "GET", "/simulation/v1/instances", kTenant),
    deviceRow("instances-update", "PUT", "/simulation/v1/instances/{id}", kTenant),
    deviceRow("models-create", "POST", "/simulation/v1/models", kTenant),
    deviceRow("models-delete", "DELETE", "/simulation/v1/models/{id}", kTenant),
    deviceRow("models-get", "GET", "/simulation/v1/models/{id}", kTenant),
    deviceRow("models-list", "GET", "/simulation/v1/models", kTenant),
    deviceRow("models-update", "PUT", "/simulation/v1/models/{id}", kTenant),
    deviceRow("rigs-create", "POST", "/simulation/v1/rigs", kTenant),
    deviceRow("rigs-delete", "DELETE", "/simulation/v1/rigs/{id}", kTenant),
    deviceRow("rigs-get", "GET", "/simulation/v1/rigs/{id}", kTenant),
    deviceRow("rigs-list", "GET", "/simulation/v1/rigs", kTenant),
    deviceRow("rigs-update", "PUT", "/simulation/v1/rigs/{id}", kTenant),
    deviceRow("runs-create", "POST", "/simulation/v1/runs", kTenant),
    deviceRow("runs-get", "GET", "/simulation/v1/runs/{id}", kTenant),
    deviceRow("runs-list", "GET", "/simulation/v1/runs", kTenant),
    deviceRow("runs-stop", "POST", "/simulation/v1/runs/{id}/stop", kTenant),
    deviceRow("sensor-profiles-create", "POST", "/simulation/v1/sensor-profiles", kTenant),
    deviceRow("sensor-profiles-delete", "DELETE", "/simulation/v1/sensor-profiles/{id}", kTenant),
    deviceRow("sensor-profiles-get", "GET", "/simulation/v1/sensor-profiles/{id}", kTenant),
    deviceRow("sensor-profiles-list", "GET", "/simulation/v1/sensor-profiles", kTenant),
    deviceRow("sensor-profiles-update", "PUT", "/simulation/v1/sensor-profiles/{id}", kTenant),
    deviceRow("software-profiles-create", "POST", "/simulation/v1/software-profiles", kTenant),
    deviceRow("software-profiles-delete", "DELETE", "/simulation/v1/software-profiles/{id}",
              kTenant),
    deviceRow("software-profiles-get", "GET", "/simulation/v1/software-profiles/{id}", kTenant),
    deviceRow("software-profiles-list", "GET", "/simulation/v1/software-profiles", kTenant),
    deviceRow("software-profiles-update", "PUT", "/simulation/v1/software-profiles/{id}", kTenant),
    deviceRow("stats-list", "GET", "/simulation/v1/stats", kTenant),
    deviceRow("template-revisions-get", "GET", "/simulation/v1/template-revisions/{id}", kTenant),
    deviceRow("templates-audiences", "POST", "/simulation/v1/templates/{id}/audiences", kTenant),
    deviceRow("templates-audiences-delete", "DELETE",
              "/simulation/v1/templates/{id}/audiences/{audience_grant}", kTenant),
    deviceRow("templates-audiences-get", "GET", "/simulation/v1/templates/{id}/audiences", kTenant),
    deviceRow("templates-components", "GET", "/simulation/v1/templates/{id}/components", kTenant),
    deviceRow("templates-copy", "POST", "/simulation/v1/templates/{id}/copy", kTenant),
    deviceRow("templates-create", "POST", "/simulation/v1/templates", kTenant),
    deviceRow("templates-delete", "DELETE", "/simulation/v1/templates/{id}", kTenant),
    deviceRow("templates-get", "GET", "/simulation/v1/templates/{id}", kTenant),
    deviceRow("templates-list", "GET", "/simulation/v1/templates", kTenant),
    deviceRow("templates-publications", "POST", "/simulation/v1/templates/{id}/publications",
              kTenant),
    deviceRow("templates-publications-get", "GET", "/simulation/v1/templates/{id}/publications",
              kTenant),
    deviceRow("templates-publications-update", "PATCH",
              "/simulation/v1/templates/{id}/publications/{publication}", kTenant),
    deviceRow("templates-revisions", "GET", "/simulation/v1/templates/{id}/revisions", kTenant),
    deviceRow("templates-update", "PUT", "/simulation/v1/templates/{id}", kTenant),
};

// Both rows are GETs on fixed paths without query or header flags, so they take no identifier and
// helpFlags returns an empty string for them. They carry the tenant audience like the tables
// above, although the group's summary calls them public.
constexpr dispatch::Op kPkiOps[] = {
    deviceRow("ca", "GET", "/pki/v1/ca", kTenant),
    deviceRow("jwks", "GET", "/pki/v1/jwks", kTenant),
};

// The operator's side of the factory-registrations API; the tenant rows, create and me, are in
// kProvisioningOps under the same prefix. The placeholder is {account}, so approve, refuse and
// revoke address a registration by account and not by an id of its own. pending is a GET on a
// fixed path and takes no identifier. The verbs keep their resource prefix, so the group name and
// the verb both have to be typed in full.
constexpr dispatch::Op kFactoryRegistrationOps[] = {
    deviceRow("factory-registrations-approve", "POST",
              "/provisioning/v1/factory-registrations/{account}/approve", kOperator),
    deviceRow("factory-registrations-pending", "GET",
              "/provisioning/v1/factory-registrations/pending", kOperator),
    deviceRow("factory-registrations-refuse", "POST",
              "/provisioning/v1/factory-registrations/{account}/refuse", kOperator),
    deviceRow("factory-registrations-revoke", "POST",
              "/provisioning/v1/factory-registrations/{account}/revoke", kOperator),
};

// Just a cursor: unlike telemetry's list, this row offers no limit flag.
constexpr dispatch::QueryFlag kGovernanceAuditQueries[] = {{.Name = "cursor", .Flag = "cursor"}};
// The path holds only the grant's id and a DELETE row takes no body, so the query is where the
// account is named. It is required, and helpFlags shows it without brackets.
constexpr dispatch::QueryFlag kGovernanceGrantsDeleteQueries[] = {
    {.Name = "target_account", .Flag = "target-account", .Required = true}};
// Holds the same flag as kGovernanceAuditQueries but is an array of its own, so a flag added for
// grants-list does not appear on audit.
constexpr dispatch::QueryFlag kGovernanceGrantsListQueries[] = {
    {.Name = "cursor", .Flag = "cursor"}};
// grants-update has a body as well, yet the account still goes in the query, just as for
// grants-delete. The two arrays have to be changed together if both rows are to keep the same
// flag.
constexpr dispatch::QueryFlag kGovernanceGrantsUpdateQueries[] = {
    {.Name = "target_account", .Flag = "target-account", .Required = true}};
// The rows show how flags and method combine in the help. grants-delete gets --target-account
// alone; grants-update is a PUT, so the body choice and --idempotency-key come before it;
// grants-force-create gets just the body part, having no query flags; audit and grants-list get
// just --cursor.
constexpr dispatch::Op kGovernanceOps[] = {
    deviceRow("audit", "GET", "/governance/v1/audit", kOperator, kGovernanceAuditQueries),
    deviceRow("grants-delete", "DELETE", "/governance/v1/grants/{id}", kOperator,
              kGovernanceGrantsDeleteQueries),
    deviceRow("grants-force-create", "POST", "/governance/v1/grants/force-create", kOperator),
    deviceRow("grants-list", "GET", "/governance/v1/grants", kOperator,
              kGovernanceGrantsListQueries),
    deviceRow("grants-update", "PUT", "/governance/v1/grants/{id}", kOperator,
              kGovernanceGrantsUpdateQueries),
};

// The path lies under /registry/v1, but the row is for operators, while kRegistryOps is for
// tenants throughout. As a POST on a fixed path it takes a body and no identifier.
constexpr dispatch::Op kInternalModelOps[] = {
    deviceRow("internal-models-create", "POST", "/registry/v1/internal-models", kOperator),
};

// The tables above are private to this file, so a group is reachable only if it is listed here,
// and each table must be defined before this point. Name is the command word, Short the one-line
// summary, and Ops the group's rows. The tenant groups come first and the three operator groups
// last. A new row in an existing table needs no change here, because its array is picked up as a
// whole.
constexpr GroupDef kGroups[] = {
    {.Name = "provisioning",
     .Short = "Fabrion: device provisioning, registrars, enrollment & identity",
     .Ops = kProvisioningOps},
    {.Name = "registry",
     .Short = "Fabrion: vendor / device-model / software registry",
     .Ops = kRegistryOps},
    {.Name = "access", .Short = "Stowan: repositories, scopes & access grants", .Ops = kAccessOps},
    {.Name = "attributes",
     .Short = "Telvix: device attribute buckets — server/shared/client (ADR-0031)",
     .Ops = kAttributesOps},
    {.Name = "telemetry", .Short = "Telvix: device telemetry query", .Ops = kTelemetryOps},
    {.Name = "twins", .Short = "Telvix: device twin read + desired-state set", .Ops = kTwinsOps},
    {.Name = "attribute-pushes",
     .Short = "Telvix: shared-attribute dispatch status (push log) — observed dispatch state; ack "
              "≠ applied",
     .Ops = kAttributePushesOps},
    {.Name = "rules",
     .Short = "Ruleweft: rule authoring (flat threshold/windowed rules)",
     .Ops = kRulesOps},
    {.Name = "pipelines",
     .Short = "Ruleweft: pipeline DAG authoring & lifecycle",
     .Ops = kPipelinesOps},
    {.Name = "alarms", .Short = "Ruleweft: alarm lifecycle (open/ack/resolve)", .Ops = kAlarmsOps},
    {.Name = "sinks",
     .Short = "Sinkora: data-sink registry (persistence/notification/forward/visualization)",
     .Ops = kSinksOps},
    {.Name = "connect",
     .Short = "Ingesto: ingest connect adapters + data streams",
     .Ops = kConnectOps},
    {.Name = "simulation",
     .Short =
         "Simbrook: device simulation — templates (publishing & sharing), instances, rigs & runs",
     .Ops = kSimulationOps},
    {.Name = "pki",
     .Short = "(public discovery): public PKI discovery — JWKS, CA chain",
     .Ops = kPkiOps},
    {.Name = "factory-registration",
     .Short = "Fabrion: factory-registration operations (platform operator)",
     .Ops = kFactoryRegistrationOps},
    {.Name = "governance",
     .Short = "Govrin: governance operations (platform operator)",
     .Ops = kGovernanceOps},
    {.Name = "internal-model",
     .Short = "Fabrion: internal-model operations (platform operator)",
     .Ops = kInternalModelOps},
};

}  // namespace

// Returns a view of the same array that fills Groups in kModule, so both give the same groups in
// the same order. The array is static, so the view stays valid for the whole run. Operator rows
// are included; a caller that wants one audience has to filter by the rows' Audience.
std::span<const GroupDef> groups() {
  return kGroups;
}

// Installed as HelpFlags in kSettings. It builds the text from the row's own Body, Queries and
// Headers, so a flag added to a table shows up in the help without a change here. A GET or DELETE
// row without flags gives an empty string. The text starts with a space when it is not empty, so
// it can follow the row's line directly.
std::string helpFlags(const dispatch::Op& op) {
  std::string out;
  // The idempotency flag is part of the body text because kSettings uses IdempotencyMode::BodyOps,
  // which offers the key on exactly the rows with a body. If that mode changes, this text must
  // change with it, or the help and the accepted flags drift apart.
  if (op.Body) out += " [--body <json> | --body-file <path>] [--idempotency-key <key>]";
  // Flag is printed, not Name, since it is the word a user types: target_account appears as
  // --target-account. appendFlag receives Required to choose between the plain and the bracketed
  // form.
  for (const auto& q : op.Queries) appendFlag(out, q.Flag, q.Required);
  // Header flags come last and get the same treatment, so the help does not show whether a value
  // travels in the query or in a header.
  for (const auto& h : op.Headers) appendFlag(out, h.Flag, h.Required);
  return out;
}

// constinit makes the compiler reject an initialiser that would need to run at start-up, so the
// module is complete before dynamic initialisers elsewhere can look at it. The extern declaration
// in module.h gives it external linkage; without that, a const at namespace scope would be private
// to this file and modules.cpp could not take its address.
constinit const TierModule kModule{
    .Name = "vellumark",
    .Policy = kTier,
    .Settings = kSettings,
    .Groups = kGroups,
    .ScopeEnv = kScopeEnv,
};

}  // namespace vorn::tiers::vellumark
