#include <QtTest>
class TestStudySearch final : public QObject
{
    Q_OBJECT
};
QTEST_GUILESS_MAIN(TestStudySearch)
#include "test_study_search.moc"
